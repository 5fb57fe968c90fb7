#pragma once
// Hex dumps of command responses for the log.
#include <cstdint>
#include <span>
#include <string>

namespace ostrelle {

// "Response (hex): " and every byte as two lower-case hex digits followed by one blank.
std::string responseHexText(std::span<const std::uint8_t> bytes);
// Logs responseHexText at INFO.
void formatResponseHex(std::span<const std::uint8_t> bytes);

}  // namespace ostrelle
