/*
 * Formats 16 bytes from one process-wide generator as a UUID; the generator is seeded on first use
 * and shared by all callers under a mutex.
 */
#include "uuid.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <random>

namespace ostrelle::lsl {

std::string randomUuid() {
    static std::mutex mutex;
    static std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::array<std::uint8_t, 16> bytes{};
    {
        std::lock_guard lock(mutex);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    }
    // Only the high bits are fixed: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in byte 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace ostrelle::lsl
