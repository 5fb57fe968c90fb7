/*
 * Appends numbers and raw bytes to a caller's buffer in a stated byte order, and reads them back
 * from a given offset. Integers are taken apart and rebuilt by shifts, so their layout does not
 * depend on the host. The readers do no bounds check: the caller must ensure that the offset plus
 * the value's width fits in the span.
 */
#pragma once
// Byte building and reading used by the simulator's own encoders, and hex digits for the texts that hold bytes.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace ostrelle::sim {

using Bytes = std::vector<std::uint8_t>;

// Appends after whatever the buffer already holds, and returns itself so calls can be chained. It
// keeps only a reference, so the buffer must outlive it.
class ByteWriter {
public:
    explicit ByteWriter(Bytes& out) : out_(out) {}
    ByteWriter& u8(std::uint8_t value) {
        out_.push_back(value);
        return *this;
    }
    ByteWriter& u16le(std::uint16_t value) {
        // Low byte first: 0x0314 is written as 14 03.
        return u8(static_cast<std::uint8_t>(value)).u8(static_cast<std::uint8_t>(value >> 8));
    }
    ByteWriter& u16be(std::uint16_t value) {
        return u8(static_cast<std::uint8_t>(value >> 8)).u8(static_cast<std::uint8_t>(value));
    }
    ByteWriter& u32le(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) u8(static_cast<std::uint8_t>(value >> shift));
        return *this;
    }
    ByteWriter& i32le(std::int32_t value) { return u32le(static_cast<std::uint32_t>(value)); }
    ByteWriter& f32le(float value) {
        std::uint32_t bits = 0;
        // Copies the bit pattern; a numeric conversion would turn 1.0f into 1 instead of
        // 0x3F800000.
        std::memcpy(&bits, &value, sizeof bits);
        return u32le(bits);
    }
    ByteWriter& bytes(std::span<const std::uint8_t> values) {
        // The values must not view the output buffer itself, as insert does not allow a range from
        // its own vector.
        out_.insert(out_.end(), values.begin(), values.end());
        return *this;
    }

private:
    Bytes& out_;
};

// The value of one hex digit, or -1.
inline int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline std::uint16_t readU16le(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
inline std::uint16_t readU16be(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}
inline std::uint32_t readU32le(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Widened before the shift, because a top byte of 0x80 or more would reach the sign bit of an
    // int.
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}
inline float readF32le(std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::uint32_t bits = readU32le(bytes, at);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace ostrelle::sim
