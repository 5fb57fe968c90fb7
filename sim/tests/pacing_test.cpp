// When paced frames are due: exact at the rates in use, and never before the anchor or wrapped into the past
// for periods the clock's nanoseconds cannot hold.
#include "pacing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stop_token>
#include <thread>

#include "ostrelle_sim/clock.hpp"

namespace ostrelle::sim {
namespace {

using namespace std::chrono_literals;
constexpr Nanoseconds kNever = Nanoseconds::max();

TEST(Pacing, FramesAreDueAtWholePeriodsFromTheAnchor) {
    const struct {
        double rateHz;
        std::uint64_t n;
        Nanoseconds expected;
    } table[] = {
        {4.0, 0, 250ms},         {4.0, 3, 1s},
        {500.0, 499, 1s},        {125.0, 124'999, 1000s},
        {3.0, 0, 333'333'333ns},                             // rounded to the nearest nanosecond
        {10'000.0, 0, 100us},    {0.000001, 0, 1'000'000s},  // the slowest rate a description takes
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::to_string(row.rateHz) + " Hz, frame " + std::to_string(row.n));
        EXPECT_EQ(frameDue(5s, row.rateHz, row.n), 5s + row.expected);
    }
}

TEST(Pacing, FramesTooFarOffAreNeverDueInsteadOfDueAtOnce) {
    const Nanoseconds nearTheEnd = kNever - 1s;
    const struct {
        const char* what;
        Nanoseconds anchor;
        double rateHz;
        std::uint64_t n;
    } table[] = {
        {"a period that overflows a double", 0s, 1e-300, 0},
        {"a period beyond 64-bit nanoseconds", 0s, 1e-10, 0},
        {"the smallest positive rate", 0s, std::numeric_limits<double>::denorm_min(), 0},
        {"no rate", 0s, 0.0, 0},
        {"a negative rate", 0s, -4.0, 0},
        {"a rate that is not a number", 0s, std::nan(""), 0},
        {"the last frame number", 0s, 10'000.0, std::numeric_limits<std::uint64_t>::max()},
        {"a slow rate after many frames", 0s, 0.000001, 10'000'000},
        {"an anchor near the end of the clock", nearTheEnd, 4.0, 4},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(frameDue(row.anchor, row.rateHz, row.n), kNever);
    }
    // Just inside the end is still exact.
    EXPECT_EQ(frameDue(nearTheEnd, 4.0, 2), nearTheEnd + 750ms);
}

TEST(Pacing, AddingToADueTimeStopsAtTheEnds) {
    EXPECT_EQ(laterBy(1s, 250ms), 1250ms);
    EXPECT_EQ(laterBy(kNever, 1ms), kNever);
    EXPECT_EQ(laterBy(kNever - 1ms, 1s), kNever);
    EXPECT_EQ(laterBy(Nanoseconds::min(), -1ns), Nanoseconds::min());
    EXPECT_EQ(laterBy(kNever, -1s), kNever - 1s);
}

// A real clock asked to wait for a time it never reaches waits until it is stopped (the start of the clock
// plus that time would wrap round into the past and end the wait at once).
TEST(Pacing, ARealClockWaitsForANeverDueTimeUntilStopped) {
    RealClock clock;
    std::stop_source stop;
    bool reached = true;
    std::thread sleeper([&] { reached = clock.sleepUntil(kNever, stop.get_token()); });
    stop.request_stop();
    sleeper.join();
    EXPECT_FALSE(reached);
}

}  // namespace
}  // namespace ostrelle::sim
