/*
 * Pairs responses with commands, judges their status and cuts a run of received bytes into single
 * responses. The functions share no state. A view cut out by the splitter can be shorter than 9
 * bytes when two FF 03 pairs lie close together, so the other two check lengths themselves before
 * indexing.
 */
#include "transport/gaia_responses.hpp"

#include <algorithm>

#include "transport/command_bytes.hpp"

namespace ostrelle {

namespace {

constexpr std::size_t kHeadSize = 8;
constexpr std::size_t kStatusByte = 8;
constexpr std::uint8_t kSuccess = 0xF1;

}  // namespace

bool responseMatchesCommand(std::span<const std::uint8_t> command, std::span<const std::uint8_t> response) {
    if (command.size() < kHeadSize || response.size() < kHeadSize) return false;
    const bool vendorCommand = command[4] == 0x09 && command[5] == 0x9A && command[6] == 0x03;
    const std::size_t compared = vendorCommand ? 4 : 2;
    return std::equal(command.begin() + 4, command.begin() + 4 + static_cast<std::ptrdiff_t>(compared),
                      response.begin() + 4);
}

bool isResponseSuccessful(std::span<const std::uint8_t> response) {
    if (response.size() < kHeadSize + 1) return false;
    if (response[4] == GET_FIRMWARE_VERSION_COMMAND[4] && response[5] == GET_FIRMWARE_VERSION_COMMAND[5]) return true;
    return response[kStatusByte] == kSuccess;
}

ResponseFrames splitResponseFrames(std::span<const std::uint8_t> bytes) {
    const auto isStart = [&](std::size_t at) { return bytes[at] == 0xFF && bytes[at + 1] == 0x03; };
    ResponseFrames result;
    std::size_t at = 0;
    while (at + kWholeResponseSize <= bytes.size()) {
        if (!isStart(at)) {
            ++at;
            continue;
        }
        std::size_t end = at + 2;
        while (end + 1 < bytes.size() && !isStart(end)) ++end;
        // With no further start the frame takes everything to the end, including a lone last byte
        // that the pair test cannot examine.
        if (end + 1 >= bytes.size()) end = bytes.size();
        result.frames.push_back(bytes.subspan(at, end - at));
        at = end;
    }
    // For 12 bytes with starts at 0 and 9, the first frame is bytes 0-8 and consumed is 9, leaving
    // 3 bytes.
    result.consumed = at;
    return result;
}

}  // namespace ostrelle
