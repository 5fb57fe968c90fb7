/*
 * Builds integers byte by byte, lowest first, so the result doesn't depend on the host's byte
 * order; the bytes 01 02 read as 0x0201. The signed and float reads reinterpret the bits from
 * readU32. No offset is checked here.
 */
#pragma once
// Reads little-endian fields out of headset frames; the caller has checked the frame size.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrelle::little_endian {

inline std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Widened first, because a byte shifted by 24 as a plain int could reach the sign bit.
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}
inline std::int32_t readI32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::bit_cast<std::int32_t>(readU32(bytes, offset));
}
inline float readFloat(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::bit_cast<float>(readU32(bytes, offset));
}
inline std::uint16_t readU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace ostrelle::little_endian
