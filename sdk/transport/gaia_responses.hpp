#pragma once
// Responses on the main model's command channel: they begin with FF 03; bytes 4-5 hold the vendor
// id, 6-7 the command id, 8 the status (F1 success), then the data. Byte 3 is not trusted as a
// length: headsets count it differently, so a response runs to the next FF 03 pair instead.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrelle {

// Bytes 4-7 of both when the command's bytes 4-6 are 09 9A 03, else bytes 4-5; false when either has
// fewer than 8 bytes.
bool responseMatchesCommand(std::span<const std::uint8_t> command, std::span<const std::uint8_t> response);
// A firmware-version answer always; otherwise status byte 8 = F1. False below 9 bytes.
bool isResponseSuccessful(std::span<const std::uint8_t> response);

// The shortest response: head, vendor id, command id and status.
inline constexpr std::size_t kWholeResponseSize = 9;

struct ResponseFrames {
    std::vector<std::span<const std::uint8_t>> frames;  // views into the bytes split
    std::size_t consumed = 0;  // bytes done with; the rest, fewer than 9, may still begin a response
};

// Splits received bytes into responses. A response starts at FF 03 where at least 9 bytes remain
// and runs to the next FF 03 pair, or to the end of the bytes when there is none; bytes outside
// responses are skipped.
ResponseFrames splitResponseFrames(std::span<const std::uint8_t> bytes);

}  // namespace ostrelle
