/*
 * Checks the tick formatters and the timestamp parser against literal texts. Tests that expect
 * exact local times first construct a FixedTimeZone, so the expected strings don't depend on the
 * machine's own zone. The same two instants, one in winter and one in summer, serve both the
 * formatting and the parsing tests.
 */
#include "logging/time_text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ostrelle_test/temp_dir.hpp"

using namespace ostrelle;

namespace {

// POSIX rule: one hour ahead of UTC in winter, two from the last Sunday of March to the last
// Sunday of October. The sign is reversed there, so "-1" means east of Greenwich.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// 2025-01-31T14:05:09Z and 2025-07-01T10:00:00Z in seconds since 1970.
constexpr std::int64_t kWinterInstant = 1738332309;
constexpr std::int64_t kSummerInstant = 1751364000;

// 1'234'567'891 ticks are 123'456 whole milliseconds, hence 2 min 3.456 s, with the last 7'891
// ticks dropped.
TEST(ElapsedTime, FormatsHoursBeyondADay) {
    const struct {
        std::int64_t ticks;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000"},
        {36'000'000'000, "01:00:00.000"},
        {1'234'567'891, "00:02:03.456"},
        {(3600 + 2 * 60 + 3) * kTicksPerSecond + 4 * kTicksPerMillisecond, "01:02:03.004"},
        {30 * 3600 * kTicksPerSecond, "30:00:00.000"},
        {3'600'000'000'000, "100:00:00.000"},
        {-20'000, "-00:00:00.002"},
        {-(61 * kTicksPerSecond + 5 * kTicksPerMillisecond), "-00:01:01.005"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatElapsedTime(c.ticks), c.text) << c.ticks;
}

TEST(Timestamp, FormatsLocalTimeWithTruncatedMilliseconds) {
    ostrelle_test::FixedTimeZone zone(kCentralEurope);
    const std::int64_t ticks = kWinterInstant * kTicksPerSecond + 429'000;  // 42.9 ms
    // 14:05:09 UTC reads 15:05:09 in winter; 42.9 ms is cut to 042, not rounded to 043.
    EXPECT_EQ(formatTimestamp(ticks), "2025-01-31T15:05:09.042");
    EXPECT_EQ(formatTimestamp(kSummerInstant * kTicksPerSecond), "2025-07-01T12:00:00.000");
}

TEST(Timestamp, CurrentTimestampHasTheTextForm) {
    // 19 characters of date and time, a dot and three digits; the 'T' follows the ten characters
    // of the date.
    EXPECT_EQ(getCurrentTimestamp().size(), 23u);
    EXPECT_EQ(getCurrentTimestamp()[10], 'T');
}

TEST(Timestamp, ParsesLocalTimeInBothSeasons) {
    ostrelle_test::FixedTimeZone zone(kCentralEurope);
    EXPECT_DOUBLE_EQ(parseTimestamp("2025-01-31T15:05:09.042"), static_cast<double>(kWinterInstant) + 0.042);
    // Daylight saving is in force in July: the text names 10:00 UTC, not an hour later.
    EXPECT_DOUBLE_EQ(parseTimestamp("2025-07-01T12:00:00.000"), static_cast<double>(kSummerInstant));
}

TEST(Timestamp, RoundTripsTheCurrentTime) {
    ostrelle_test::FixedTimeZone zone(kCentralEurope);
    const std::int64_t now = currentTimeTicks();
    const double parsed = parseTimestamp(formatTimestamp(now));
    // Formatting drops everything below a millisecond, so the parsed time may lie up to that much
    // before now.
    EXPECT_NEAR(parsed, static_cast<double>(now) / kTicksPerSecond, 0.001);
}

TEST(Timestamp, ReadsAtMostThreeFractionDigits) {
    ostrelle_test::FixedTimeZone zone("UTC0");
    const double base = static_cast<double>(kWinterInstant);
    const struct {
        const char* text;
        double fraction;
    } cases[] = {
        {"2025-01-31T14:05:09", 0.0},          {"2025-01-31T14:05:09.", 0.0},    {"2025-01-31T14:05:09.5", 0.5},
        {"2025-01-31T14:05:09.123456", 0.123}, {"2025-01-31T14:05:09Z123", 0.0}, {"2025-01-31T14:05:09.abc", 0.0},
    };
    // Reading stops after the third digit, and a suffix not introduced by a dot, such as "Z123",
    // adds nothing.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(parseTimestamp(c.text), base + c.fraction) << c.text;
}

// The last text reaches the required 19 characters only through its "x": the one-digit month is
// accepted, so the leftover character is what gets it refused.
TEST(Timestamp, RefusesMalformedTexts) {
    for (const char* text : {"", "2025-01-31T14:05:0", "2025-13-01T00:00:00", "2025-01-31 14:05:09",
                             "not a timestamp at all", "2025-1-31T14:05:09x"}) {
        try {
            parseTimestamp(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Failed to parse timestamp") << text;
        }
    }
}

}  // namespace
