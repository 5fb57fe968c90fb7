/*
 * Refuses text with an embedded NUL before copying it into a string whose c_str() can go to the
 * SDK, and writes byte lists as JSON.
 */
#include "commands/sdk_text.hpp"

#include <nlohmann/json.hpp>

#include "commands/command_error.hpp"

namespace ostrelle::shell {

std::string toCText(std::string_view text) {
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw CommandError("nul byte found in provided data at position: " + std::to_string(nul));
    }
    return std::string(text);
}

std::string byteListText(const std::vector<std::uint8_t>& bytes) { return nlohmann::json(bytes).dump(); }

}  // namespace ostrelle::shell
