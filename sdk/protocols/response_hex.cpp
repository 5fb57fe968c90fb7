/*
 * Turns response bytes into one line of hex text and logs it.
 */
#include "protocols/response_hex.hpp"

#include "logging/logger.hpp"

namespace ostrelle {

std::string responseHexText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "Response (hex): ";
    // Three characters per byte; an empty span leaves just the prefix.
    text.reserve(text.size() + 3 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        // High half first: 0x3C becomes "3c".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
        text += ' ';
    }
    return text;
}

void formatResponseHex(std::span<const std::uint8_t> bytes) { logInfo(responseHexText(bytes)); }

}  // namespace ostrelle
