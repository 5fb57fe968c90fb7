/*
 * Converts 100-nanosecond ticks to text by integer division and parses a local time text back into
 * seconds. Timestamps go through the C library's local time conversion, while elapsed times are
 * plain arithmetic and know no zone. formatTimestamp and parseTimestamp share one pattern for the
 * part up to the second and treat the milliseconds separately, since the pattern has no field for
 * them.
 */
#include "logging/time_text.hpp"

#include <chrono>
#include <ctime>
#include <stdexcept>

#include <fmt/format.h>

namespace ostrelle {

namespace {
constexpr std::size_t kDateTimeLength = 19;  // "YYYY-MM-DDTHH:MM:SS"
constexpr const char* kDateTimePattern = "%Y-%m-%dT%H:%M:%S";
}  // namespace

std::int64_t currentTimeTicks() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string formatTimestamp(std::int64_t ticks) {
    const std::int64_t seconds = ticks / kTicksPerSecond;
    // Whole milliseconds since 1970 less those of the whole seconds: 5.0429 s is 50'429'000 ticks,
    // so 5'042 - 5'000 = 42.
    const std::int64_t millis = ticks / kTicksPerMillisecond - seconds * 1000;
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, kDateTimePattern, &local);
    return fmt::format("{}.{:03}", std::string_view(text, length), millis);
}

std::string getCurrentTimestamp() { return formatTimestamp(currentTimeTicks()); }

std::string formatElapsedTime(std::int64_t ticks) {
    // A packet made up for a gap just before the recording start lies before it: "-00:00:00.002".
    if (ticks < 0) return "-" + formatElapsedTime(-ticks);
    // For 37'230'040'000 ticks this is 3'723'004 ms, which the lines below split into 1 h, 2 min,
    // 3 s and 4 ms: "01:02:03.004".
    const std::int64_t ms = ticks / kTicksPerMillisecond;
    const std::int64_t hours = ms / 3'600'000;
    const std::int64_t minutes = (ms - hours * 3'600'000) / 60'000;
    const std::int64_t seconds = (ms - (ms / 60'000) * 60'000) / 1'000;
    const std::int64_t millis = ms - (ms / 1'000) * 1'000;
    return fmt::format("{:02}:{:02}:{:02}.{:03}", hours, minutes, seconds, millis);
}

double parseTimestamp(const std::string& text) {
    if (text.size() < kDateTimeLength) throw std::runtime_error("Failed to parse timestamp");
    // Only the first 19 characters go to strptime, so a fraction or other suffix can't upset the
    // check for leftovers.
    const std::string dateTime = text.substr(0, kDateTimeLength);
    std::tm local{};
    const char* end = strptime(dateTime.c_str(), kDateTimePattern, &local);
    // Null means a mismatch; a pointer short of the end means that a shorter field, such as a
    // one-digit month, left characters over.
    if (end == nullptr || *end != '\0') throw std::runtime_error("Failed to parse timestamp");

    local.tm_isdst = -1;  // the text carries no daylight-saving flag: let the C library decide
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) throw std::runtime_error("Failed to convert to time_t");

    double fraction = 0.0;
    // Needs the dot and at least one character after it; a text ending in the bare dot has
    // fraction 0.
    if (text.size() >= kDateTimeLength + 2 && text[kDateTimeLength] == '.') {
        try {
            // Four characters are the dot and up to three digits: ".123456" becomes "0.123". The
            // leading zero gives stod a number even for ".abc", which reads as 0.
            fraction = std::stod("0" + text.substr(kDateTimeLength, 4));
        } catch (const std::invalid_argument&) {
            throw std::runtime_error("Failed to parse milliseconds");
        } catch (const std::out_of_range&) {
            throw std::runtime_error("Milliseconds value out of range");
        }
    }
    return static_cast<double>(seconds) + fraction;
}

}  // namespace ostrelle
