#include "transport/gaia_responses.hpp"

#include <algorithm>

#include "transport/command_bytes.hpp"

namespace ostrelle {

namespace {

constexpr std::size_t kHeadSize = 8;
constexpr std::size_t kLengthByte = 3;
constexpr std::size_t kStatusByte = 8;
constexpr std::uint8_t kSuccess = 0xF1;

}  // namespace

bool responseMatchesCommand(std::span<const std::uint8_t> command, std::span<const std::uint8_t> response) {
    if (command.size() < kHeadSize || response.size() < kHeadSize) return false;
    const bool vendorCommand = command[4] == 0x09 && command[5] == 0x9A && command[6] == 0x03;
    const std::size_t compared = vendorCommand ? 4 : 2;
    return std::equal(command.begin() + 4, command.begin() + 4 + static_cast<std::ptrdiff_t>(compared), response.begin() + 4);
}

bool isResponseSuccessful(std::span<const std::uint8_t> response) {
    if (response.size() < kHeadSize + 1) return false;
    if (response[4] == GET_FIRMWARE_VERSION_COMMAND[4] && response[5] == GET_FIRMWARE_VERSION_COMMAND[5]) return true;
    return response[kStatusByte] == kSuccess;
}

std::optional<std::vector<std::uint8_t>> findMatchingResponse(std::span<const std::uint8_t> gathered,
                                                              std::span<const std::uint8_t> command) {
    // Every FF 03 is tried as a start, so a stray pair in noise cannot hide a response behind it.
    for (std::size_t start = 0; start + kHeadSize <= gathered.size(); ++start) {
        if (gathered[start] != 0xFF || gathered[start + 1] != 0x03) continue;
        const std::size_t size = kHeadSize + gathered[start + kLengthByte];
        if (start + size > gathered.size()) continue;
        const auto frame = gathered.subspan(start, size);
        if (responseMatchesCommand(command, frame)) return std::vector<std::uint8_t>(frame.begin(), frame.end());
    }
    return std::nullopt;
}

}  // namespace ostrelle
