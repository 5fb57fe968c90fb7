/*
 * Recognises two forms of command answer by their leading bytes and gives their size or name. GAIA
 * answers are looked up in one table that holds both size and name, while two-byte answers use
 * separate switches for each, so a new two-byte command has to be added to both. Unknown input is
 * never an error: sizes come back as -1 and names as an empty string, the latter with a log entry.
 */
#include "protocols/command_responses.hpp"

#include <array>
#include <utility>

#include "logging/logger.hpp"
#include "protocols/response_hex.hpp"

namespace ostrelle::command_responses {
namespace {

struct GaiaResponse {
    std::uint8_t command;
    std::int32_t size;
    const char* name;
};

// The count must match the rows. Too many rows do not compile, but too few leave zeroed entries
// that findGaia would match for command 0x00, with a null name.
constexpr std::array<GaiaResponse, 17> kGaiaResponses{{
    {0x14, 9, "GET_BATTERY_LEVEL"},
    {0x19, 5, "SET_DEVICE_NAME"},
    {0x1D, 5, "RESTORE_SETTINGS"},
    {0x21, 6, "SET_AUDIO_PROMPTS"},
    {0x30, 6, "GET_PROTOCOL_VERSION"},
    {0x31, 5, "UPDATE_CLOCK"},
    {0x32, 11, "GET_CLOCK"},
    {0x34, 6, "GET_RECORDING_STATUS"},
    {0x35, 5, "START_RECORDING"},
    {0x36, 5, "STOP_RECORDING"},
    {0x49, 6, "GET_EEG_MODE"},
    {0x4A, 11, "GET_RECORDING_START_TIME"},
    {0x60, 5, "SET_EEG_MODE"},
    {0x69, 9, "GET_BM83_FW_VERSION"},
    {0x70, 8, "GET_STM32_FW_VERSION"},
    {0xD0, 6, "GET_PROCESSING_MODE"},
    {0xD1, 5, "SET_ASR_MODE"},
}};

// Null means unknown. A found pointer refers to the constant table and stays valid for the life of
// the program.
const GaiaResponse* findGaia(std::uint8_t command) {
    for (const auto& response : kGaiaResponses) {
        if (response.command == command) return &response;
    }
    return nullptr;
}

const char* twoByteName(std::uint8_t command) {
    switch (command) {
        case 0x05: return "GET_BATTERY_LEVEL";
        case 0x02: return "GET_CLOCK";
        case 0x01: return "UPDATE_CLOCK";
        default: return nullptr;
    }
}

}  // namespace

std::int32_t gaiaResponseSize(std::uint8_t command) {
    const auto* response = findGaia(command);
    return response ? response->size : -1;
}

// The status decides the length: a battery answer (05) has 7 bytes with F1 but 3 with F0, and any
// other status gives -1.
std::int32_t twoByteResponseSize(std::uint8_t command, std::uint8_t status) {
    const bool known = status == 0xF0 || status == 0xF1;
    switch (command) {
        case 0x05: return status == 0xF1 ? 7 : status == 0xF0 ? 3 : -1;
        case 0x02: return status == 0xF1 ? 9 : status == 0xF0 ? 3 : -1;
        case 0x01: return known ? 3 : -1;
        default: return -1;
    }
}

bool isGaiaResponse(std::span<const std::uint8_t> data) {
    // The length test comes first so that short data is never indexed.
    return data.size() >= 3 && data[0] == 0x09 && data[1] == 0xA0 && data[2] == 0x03;
}

std::string responseName(std::span<const std::uint8_t> data, const std::string& familyWord, RepeatLimitedLog& log) {
    // Only F1 answers are named here; F6 05 F0 has a size but falls through to the log.
    if (data.size() >= 3 && data[0] == 0xF6 && data[2] == 0xF1) {
        if (const char* name = twoByteName(data[1])) {
            log.debug(std::string("getCommandType returned: ") + name);
            return name;
        }
    }
    // Five bytes are required although the command is the fourth, so a four-byte piece stays
    // unnamed.
    if (data.size() >= 5 && isGaiaResponse(data)) {
        if (const auto* response = findGaia(data[3])) return response->name;
    }
    // The bytes are formatted only when the limited log lets the entry through.
    if (log.info("Unknown " + familyWord + " command response format, received: ")) formatResponseHex(data);
    return "";
}

}  // namespace ostrelle::command_responses
