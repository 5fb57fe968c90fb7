#pragma once
// Building headset commands and reading their answers. The Listener operations that send them
// (start commands, clock sync, session control) are defined in headset_commands.cpp.
#include <cstdint>
#include <span>
#include <vector>

namespace ostrelle {

// The header followed by the payload.
std::vector<std::uint8_t> buildCommand(const std::vector<std::uint8_t>& header,
                                       const std::vector<std::uint8_t>& payload);

// The local zone's standard UTC offset in minutes, east positive (also while daylight-saving time is
// in effect).
std::int64_t getUtcOffsetMinutes();
// Clock payload for an update-clock command: bytes 0-3 seconds (little-endian) chosen so that they
// plus 60 x the offset give the local wall-clock time now; bytes 4-5 the offset (little-endian).
// Throws std::runtime_error when the local time cannot be had.
std::vector<std::uint8_t> buildClockPayload(std::int16_t utcOffsetMinutes);
// The same for a given instant (seconds since 1970).
std::vector<std::uint8_t> buildClockPayloadAt(std::int64_t nowSeconds, std::int16_t utcOffsetMinutes);

// Byte 9 is 1 (an answer of at least 10 bytes).
bool isResponseFlagSet(std::span<const std::uint8_t> response);
// Byte 9 of an answer of at least 10 bytes, else -1.
int getBatteryLevelFromResponse(std::span<const std::uint8_t> response);
// Byte 10 of an answer of at least 11 bytes, else -1.
int getConnectedCountFromResponse(std::span<const std::uint8_t> response);

bool isConnectedCountOk(int count);  // not -1 and at most 1
bool isBatteryLevelOk(int level);    // above 19

}  // namespace ostrelle
