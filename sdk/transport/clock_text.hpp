#pragma once
// Device times as the headsets report them: four bytes of seconds since 1970 (little-endian) and a
// two-byte signed UTC offset in minutes (little-endian).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ostrelle {

// "2023-11-14 22:13:20 (UTC+5:30)": the headset's wall-clock time (seconds plus offset) and its
// offset; "Invalid response: need 6 bytes starting at index ..." when the response is too short.
std::string parseClockTimestamp(std::span<const std::uint8_t> response, std::size_t start);

}  // namespace ostrelle
