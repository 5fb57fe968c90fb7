#pragma once
// The frame rules as the headsets' descriptions state them, checked on the test side.
#include <cstdint>
#include <cstring>
#include <vector>

namespace ostrelle::sim::test {

inline bool isValidMainModelFrame(const std::vector<std::uint8_t>& f) {
    if (f.size() != 63 || f[0] != 0xAA || f[1] != 0xEF || f[2] != 60) return false;
    unsigned sum = 0;
    for (std::size_t i = 0; i <= 60; ++i) sum += f[i];
    return (sum & 0xFFFF) == static_cast<unsigned>(f[61] | (f[62] << 8));
}

// Pavik (88 bytes, length byte 86) and Drussel (76 bytes, length byte 74): bytes 1..n-1 add up to a multiple of 256.
inline bool isValidTwoByteFamilyFrame(const std::vector<std::uint8_t>& f, std::size_t size) {
    if (f.size() != size || f[0] != 0xAA || f[1] != size - 2) return false;
    unsigned sum = 0;
    for (std::size_t i = 1; i < size; ++i) sum += f[i];
    return sum % 256 == 0;
}

inline float floatAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const std::uint32_t bits =
        static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
        (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline std::int32_t int32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
        (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24));
}

}  // namespace ostrelle::sim::test
