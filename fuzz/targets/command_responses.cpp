// The main model's command channel: the bytes that arrive after a command, gathered across receives of
// varying sizes and split into responses as BluetoothClient awaits one (splitResponseFrames, FF 03 to
// the next FF 03), the first response that matches the command taken when it is successful, and then
// read as the connect procedure reads it (battery level, connected headsets, firmware version and its
// comparison with the manifest's, the headset's clock).
//
// Input: byte 0 the command sent (one of the commands below), byte 1 how the rest is cut into receives
// (bits 0-3 a seed, bits 4-7 the largest receive: 1 << n bytes), then the received bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/fuzz_environment.hpp"
#include "transport/clock_text.hpp"
#include "transport/command_bytes.hpp"
#include "transport/firmware_check.hpp"
#include "transport/gaia_responses.hpp"
#include "transport/headset_commands.hpp"

namespace {

using namespace ostrelle;

const std::array<const Bytes*, 9> kCommands{
    &GET_BATTERY_LEVEL_COMMAND,    &GET_CLOCK_COMMAND,  &GET_CONNECTED_DEVICE_COUNT_COMMAND,
    &GET_FIRMWARE_VERSION_COMMAND, &ENABLE_EEG_COMMAND, &GET_EEG_MODE_COMMAND,
    &ENABLE_RAW_MODE_COMMAND,      &GAIA_COMMAND_0379,  &GAIA_COMMAND_036A,
};

// The splitter's promises: responses in order, inside what it consumed, each from FF 03, and fewer than
// 9 bytes left behind for the next receive.
void checkSplit(std::span<const std::uint8_t> bytes, const ResponseFrames& split) {
    fuzz::require(split.consumed <= bytes.size(), "splitResponseFrames consumed more than it was given");
    fuzz::require(bytes.size() - split.consumed < kWholeResponseSize, "splitResponseFrames left a whole response");
    const std::uint8_t* previousEnd = bytes.data();
    for (const auto frame : split.frames) {
        fuzz::require(frame.data() >= previousEnd && frame.data() + frame.size() <= bytes.data() + split.consumed,
                      "a response lies outside what splitResponseFrames consumed, or out of order");
        fuzz::require(frame.size() >= 2 && frame[0] == 0xFF && frame[1] == 0x03, "a response does not start FF 03");
        previousEnd = frame.data() + frame.size();
    }
}

// What the connect procedure and the headset commands read from a successful answer.
void readAnswer(const Bytes& command, std::span<const std::uint8_t> answer) {
    (void)isResponseFlagSet(answer);
    (void)isBatteryLevelOk(getBatteryLevelFromResponse(answer));
    (void)isConnectedCountOk(getConnectedCountFromResponse(answer));
    if (&command == &GET_FIRMWARE_VERSION_COMMAND) {
        const std::string version = extractFirmwareVersion(Bytes(answer.begin(), answer.end()));
        const int order = compareVersions(version, "1.4.2");
        fuzz::require(order == -compareVersions("1.4.2", version), "compareVersions is not antisymmetric");
    }
    if (&command == &GET_CLOCK_COMMAND) (void)parseClockTimestamp(answer, 9);
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ostrelle::fuzz::quietProcess();
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Bytes& command = *kCommands[data[0] % kCommands.size()];
    std::uint32_t state = 0x9E3779B9u ^ (data[1] & 0x0Fu);
    const std::uint32_t largest = 1u << (data[1] >> 4);
    std::span<const std::uint8_t> received(data + 2, size - 2);

    std::vector<std::uint8_t> gathered;
    while (!received.empty()) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::size_t count = std::min<std::size_t>(1 + state % largest, received.size());
        gathered.insert(gathered.end(), received.begin(), received.begin() + static_cast<std::ptrdiff_t>(count));
        received = received.subspan(count);

        const ResponseFrames split = splitResponseFrames(gathered);
        checkSplit(gathered, split);
        for (const auto frame : split.frames) {
            if (!responseMatchesCommand(command, frame)) continue;
            if (isResponseSuccessful(frame)) readAnswer(command, frame);
            return 0;  // the command's wait ends with its answer, successful or not
        }
        gathered.erase(gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(split.consumed));
    }
    return 0;
}
