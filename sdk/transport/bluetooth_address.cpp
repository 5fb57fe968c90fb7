/*
 * Turns address text into a number and back; an address of up to 48 bits that was formatted here
 * parses to the same number again.
 */
#include "transport/bluetooth_address.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "logging/logger.hpp"

namespace ostrelle {

namespace {

int hexDigitValue(char character) {
    if (character >= '0' && character <= '9') return character - '0';
    if (character >= 'A' && character <= 'F') return character - 'A' + 10;
    if (character >= 'a' && character <= 'f') return character - 'a' + 10;
    return -1;
}

}  // namespace

std::uint64_t parseBluetoothAddress(const std::string& text) {
    logTrace("Converting device address");
    std::uint64_t address = 0;
    unsigned shift = 0;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (*it == ':' || *it == '-') continue;
        const int digit = hexDigitValue(*it);
        if (digit < 0) {
            logDebug("Invalid character in device address");
            throw std::invalid_argument("Invalid character in Bluetooth address");
        }
        // The guard keeps the shift below 64, since shifting by the full width is undefined;
        // digits past it are still checked but add nothing. For "1A:7D" the digits D, 7, A, 1 land
        // at shifts 0, 4, 8 and 12 and give 0x1A7D.
        if (shift < 64) address |= static_cast<std::uint64_t>(digit) << shift;
        shift += 4;
    }
    return address;
}

std::string formatBluetoothAddress(std::uint64_t address) {
    return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", (address >> 40) & 0xFF, (address >> 32) & 0xFF,
                       (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

}  // namespace ostrelle
