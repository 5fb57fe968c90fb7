#pragma once
// Time points are signed 100-nanosecond ticks since 1970-01-01 UTC; these turn them into the texts
// used by log lines, status messages and packet rows, and one such text back into seconds.
#include <cstdint>
#include <string>

namespace ostrelle {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMillisecond = 10'000;

// The system clock now, in ticks since 1970.
std::int64_t currentTimeTicks();

// "%Y-%m-%dT%H:%M:%S.mmm" in local time.
std::string formatTimestamp(std::int64_t ticks);
std::string getCurrentTimestamp();

// "HH:MM:SS.mmm" with hours not wrapped at 24.
std::string formatElapsedTime(std::int64_t ticks);

// Seconds since 1970 of a local time text, with its milliseconds; throws std::runtime_error.
double parseTimestamp(const std::string& text);

}  // namespace ostrelle
