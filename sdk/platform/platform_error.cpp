/*
 * Writes a result code as hexadecimal text.
 */
#include "platform/platform_error.hpp"

namespace ostrelle::platform {

std::string hexCode(std::uint32_t code) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    // The body runs before the test, so zero gives "0".
    do {
        text.insert(text.begin(), kDigits[code & 0xF]);
        code >>= 4;
    } while (code != 0);
    return text;
}

}  // namespace ostrelle::platform
