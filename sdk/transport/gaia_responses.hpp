#pragma once
// Responses on the main model's command channel: FF 03 00, a length byte (status and data), the
// vendor id, the command id, the status byte (F1 success), then the data.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrelle {

// Bytes 4-7 of both when the command's bytes 4-6 are 09 9A 03, else bytes 4-5; false when either has
// fewer than 8 bytes.
bool responseMatchesCommand(std::span<const std::uint8_t> command, std::span<const std::uint8_t> response);
// A firmware-version answer always; otherwise status byte 8 = F1. False below 9 bytes.
bool isResponseSuccessful(std::span<const std::uint8_t> response);

// The first whole response in the bytes gathered so far that answers the command. A response is
// whole once its length byte's worth of bytes after the eight-byte head has arrived, so one that
// came in several receives is found as soon as its last part is there.
std::optional<std::vector<std::uint8_t>> findMatchingResponse(std::span<const std::uint8_t> gathered,
                                                              std::span<const std::uint8_t> command);

}  // namespace ostrelle
