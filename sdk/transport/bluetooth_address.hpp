#pragma once
// Bluetooth device addresses as 48-bit numbers and as the SDK's device id texts.
#include <cstdint>
#include <string>

namespace ostrelle {

// Reads hexadecimal digits from the last character to the first, skipping ':' and '-'; the first
// digit pair of the text becomes the most significant byte. Digits beyond 64 bits are dropped.
// Throws std::invalid_argument "Invalid character in Bluetooth address" for any other character.
std::uint64_t parseBluetoothAddress(const std::string& text);

// "00:1A:7D:DA:71:13": six bytes, most significant first, upper-case hexadecimal.
std::string formatBluetoothAddress(std::uint64_t address);

}  // namespace ostrelle
