// The cached time texts against the formatters they stand in for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logging/time_text.hpp"
#include "logging/time_text_cache.hpp"
#include "ostrelle_test/temp_dir.hpp"

namespace ostrelle {
namespace {

std::string cachedTimestamp(std::int64_t ticks) {
    fmt::memory_buffer text;
    time_text_cache::appendTimestamp(text, ticks);
    return fmt::to_string(text);
}

std::string cachedElapsedTime(std::int64_t ticks) {
    fmt::memory_buffer text;
    time_text_cache::appendElapsedTime(text, ticks);
    return fmt::to_string(text);
}

// 2025-03-30T00:59:59 UTC: central Europe moves its clocks on a second later.
constexpr std::int64_t kBeforeSpringChange = 1743296399 * kTicksPerSecond;

// Runs of ticks that stay in a second, cross into the next, come back and jump about, as packets
// and the packets made up for a gap do.
std::vector<std::int64_t> tickRuns(std::int64_t from) {
    std::vector<std::int64_t> ticks;
    for (std::int64_t step = 0; step < 30; ++step) ticks.push_back(from + step * 1'000'000 + step * 7);
    for (const std::int64_t offset :
         std::vector<std::int64_t>{kTicksPerSecond - 1, kTicksPerSecond, -1, 0, 9'999, 10'000, 3600 * kTicksPerSecond,
                                   -kTicksPerSecond, 25 * 3600 * kTicksPerSecond}) {
        ticks.push_back(from + offset);
    }
    return ticks;
}

TEST(TimeTextCache, TimestampsEqualTheFormattersInEveryZoneAndAcrossZoneChanges) {
    const std::vector<std::int64_t> starts{0, 17'000'000'000'000'429, kBeforeSpringChange - 5'000'000,
                                           -3 * kTicksPerSecond - 15'000, 400'000'000'000'000'000};
    // The same instants again after each change of zone: a text kept from the last zone would show.
    for (const char* zone : {"UTC", "CET-1CEST,M3.5.0,M10.5.0/3", "UTC", "EST5EDT", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
        ostrelle_test::FixedTimeZone fixed(zone);
        for (const std::int64_t start : starts) {
            for (const std::int64_t ticks : tickRuns(start)) {
                ASSERT_EQ(cachedTimestamp(ticks), formatTimestamp(ticks)) << zone << " " << ticks;
            }
        }
    }
}

TEST(TimeTextCache, ElapsedTimesEqualTheFormatter) {
    for (const std::int64_t start :
         std::vector<std::int64_t>{0, 12'345'678'901, 24 * 3600 * kTicksPerSecond - 20'000'000, -2 * kTicksPerSecond,
                                   3'600'000'000'000'000}) {
        for (const std::int64_t ticks : tickRuns(start)) {
            ASSERT_EQ(cachedElapsedTime(ticks), formatElapsedTime(ticks)) << ticks;
        }
    }
}

}  // namespace
}  // namespace ostrelle
