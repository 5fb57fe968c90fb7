/*
 * Checks the limiting of repeated lines against a clock that moves only when the test sets it, so
 * the edges of the period are hit exactly and nothing waits. The gate is tested alone first, then
 * the log built on it, through the lines that reach the capture.
 */
#include "logging/repeat_limited_log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ostrelle_test/log_capture.hpp"

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using Clock = RepeatGate::Clock;

// A clock the test moves by hand.
struct HandClock {
    Clock::time_point now{};
    // The returned function refers to this object, so the clock has to be declared before the gate
    // or log that uses it and outlive it.
    std::function<Clock::time_point()> source() {
        return [this] { return now; };
    }
};

TEST(RepeatGate, ShowsATextOnceAPeriodWithTheCountHeldBack) {
    HandClock clock;
    RepeatGate gate(1s, clock.source());
    const std::vector<std::pair<std::chrono::milliseconds, std::optional<std::uint64_t>>> steps{
        {0ms, 0},              // the first is shown as it is
        {10ms, std::nullopt},  // repeats within the second are held back
        {500ms, std::nullopt},
        {999ms, std::nullopt},
        {1000ms, 3},  // a second after the last one shown: shown, with the three held back
        {1500ms, std::nullopt},
        {3000ms, 1},
        {5000ms, 0},  // nothing held back since
    };
    // The period runs from the last time the text was shown, not from its last occurrence: 1000 ms
    // is shown although a repeat was held back 1 ms earlier.
    for (const auto& [at, shown] : steps) {
        clock.now = Clock::time_point{} + at;
        EXPECT_EQ(gate.admit("Checksum mismatch"), shown) << at.count() << " ms";
    }
    // Another text has a period of its own.
    EXPECT_EQ(gate.admit("Invalid sync byte."), 0u);
    // Now at 5010 ms, both texts were last shown at 5000 ms, so each has one occurrence held back.
    clock.now += 10ms;
    EXPECT_EQ(gate.admit("Invalid sync byte."), std::nullopt);
    EXPECT_EQ(gate.admit("Checksum mismatch"), std::nullopt);

    const auto held = gate.takeHeldBack();
    ASSERT_EQ(held.size(), 2u);
    for (const auto& entry : held) EXPECT_EQ(entry.count, 1u) << entry.text;
    EXPECT_TRUE(gate.takeHeldBack().empty());
}

TEST(RepeatLimitedLog, WritesTheCountStillHeldBackWhenItGoes) {
    auto& log = ostrelle_test::installLogCapture();
    log.clear();
    HandClock clock;
    {
        // The inner scope makes the log go before the lines are read. Of five equal lines one is
        // written and four are held back; the buffer kind has nothing open by then and adds no
        // line, which gives four in all.
        RepeatLimitedLog refusals(1s, clock.source());
        for (int i = 0; i < 5; ++i) refusals.trace("Strova: Checksum mismatch");
        EXPECT_TRUE(refusals.trace("Buffer too small", "Buffer too small for data packet. Need 88, have 10"));
        EXPECT_FALSE(refusals.trace("Buffer too small", "Buffer too small for data packet. Need 88, have 20"));
        clock.now += 2s;
        EXPECT_TRUE(refusals.trace("Buffer too small", "Buffer too small for data packet. Need 88, have 30"));
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].message, "Strova: Checksum mismatch");
    EXPECT_EQ(lines[1].message, "Buffer too small for data packet. Need 88, have 10");
    EXPECT_EQ(lines[2].message,
              "Buffer too small for data packet. Need 88, have 30 (1 more since the last time it was logged)");
    EXPECT_EQ(lines[3].message, "Strova: Checksum mismatch (4 more since the last time it was logged)");
    EXPECT_EQ(lines[3].level, LogLevel::TRACE);
}

}  // namespace
}  // namespace ostrelle
