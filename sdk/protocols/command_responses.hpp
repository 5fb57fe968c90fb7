#pragma once
// Sizes and names of the command responses that the two 125 Hz families send in their data
// stream: two-byte-command answers (F6 cmd F0/F1 ...) and GAIA vendor answers (09 A0 03 cmd ...).
#include <cstdint>
#include <span>
#include <string>

#include "logging/repeat_limited_log.hpp"

namespace ostrelle::command_responses {

// Size of a GAIA vendor answer by its command byte; -1 for an unknown command.
std::int32_t gaiaResponseSize(std::uint8_t command);
// Size of a two-byte-command answer (F6 command status ...); -1 for an unknown form.
std::int32_t twoByteResponseSize(std::uint8_t command, std::uint8_t status);

bool isGaiaResponse(std::span<const std::uint8_t> data);  // 09 A0 03 ... (at least 3 bytes)

// The name of a response as both families name it; on an unrecognised response logs
// "Unknown <familyWord> command response format, received: " and the bytes, and answers "".
std::string responseName(std::span<const std::uint8_t> data, const std::string& familyWord, RepeatLimitedLog& log);

}  // namespace ostrelle::command_responses
