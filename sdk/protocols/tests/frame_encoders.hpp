/*
 * Each encoder takes a struct of field values, writes them in wire order through a FrameWriter and
 * finishes with the checksum. Two families append a single complement byte, while the third
 * reserves two bytes and overwrites them with a plain sum. Values are written as given, without
 * range checks, so tests can also encode NaN or extreme numbers.
 */
#pragma once
// Builds headset frames byte by byte from their published layouts, for tests and benchmarks.
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace ostrelle_test {

struct PavikFrameFields {
    std::array<float, 12> eeg{};
    float ref = 0.0f;
    float drl = 0.0f;
    std::int32_t timestampOffset = 0;
    std::array<std::int32_t, 3> accelerometer{};
    std::array<std::int32_t, 3> gyroscope{};
    std::uint8_t eventMarker = 0;
};

struct DrusselFrameFields {
    std::array<float, 6> eeg{};
    float ref = 0.0f;
    float drl = 0.0f;
    float microphone1 = 0.0f;
    float microphone2 = 0.0f;
    std::int32_t timestampOffset = 0;
    std::array<std::int32_t, 3> accelerometer{};
    std::array<std::int32_t, 3> gyroscope{};
    float heartRate = 0.0f;
    std::uint8_t eventMarker = 0;
};

struct StrovaFrameFields {
    std::uint8_t counter = 0;
    float ref = 0.0f;
    float drl = 0.0f;
    std::array<float, 12> eeg{};  // unscaled
    std::uint8_t featureStatus = 0;
};

// Collects a frame's bytes in order, with multi-byte values in little-endian form whatever the
// host uses.
class FrameWriter {
public:
    void byte(std::uint8_t value) { bytes_.push_back(value); }
    void u32(std::uint32_t value) {
        // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
    // A mutable reference, so that the checksum helper can append to the writer's own buffer.
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Checksum of the 125 Hz families: length byte + payload + checksum is a multiple of 256.
inline void appendComplementChecksum(std::vector<std::uint8_t>& frame) {
    unsigned sum = 0;
    // Starts at 1 because the sync byte is not part of the sum.
    for (std::size_t i = 1; i < frame.size(); ++i) sum += frame[i];
    // A sum of 300 leaves 44, so 212 is appended and the total is 512. The outer remainder turns
    // 256 into 0 when the sum is already a multiple of 256.
    frame.push_back(static_cast<std::uint8_t>((256u - sum % 256u) % 256u));
}

inline std::vector<std::uint8_t> encodePavikFrame(const PavikFrameFields& f) {
    FrameWriter w;
    w.byte(0xAA);
    // Counts everything after this byte, checksum included: 48 bytes of EEG, 8 of ref and DRL, 4
    // of offset, 24 of motion, 1 marker and 1 checksum make 86, in a frame of 88.
    w.byte(86);
    for (float v : f.eeg) w.f32(v);
    w.f32(f.ref);
    w.f32(f.drl);
    w.i32(f.timestampOffset);
    for (auto v : f.accelerometer) w.i32(v);
    for (auto v : f.gyroscope) w.i32(v);
    w.byte(f.eventMarker);
    appendComplementChecksum(w.bytes());
    return w.bytes();
}

inline std::vector<std::uint8_t> encodeDrusselFrame(const DrusselFrameFields& f) {
    FrameWriter w;
    w.byte(0xAA);
    // Counted the same way: 24 + 8 + 8 + 4 + 24 + 4 + 1 + 1 = 74, in a frame of 76.
    w.byte(74);
    for (float v : f.eeg) w.f32(v);
    w.f32(f.ref);
    w.f32(f.drl);
    w.f32(f.microphone1);
    w.f32(f.microphone2);
    w.i32(f.timestampOffset);
    for (auto v : f.accelerometer) w.i32(v);
    for (auto v : f.gyroscope) w.i32(v);
    w.f32(f.heartRate);
    w.byte(f.eventMarker);
    appendComplementChecksum(w.bytes());
    return w.bytes();
}

// The main model's 16-bit sum over bytes 0..60, little-endian at 61.
inline void setStrovaChecksum(std::vector<std::uint8_t>& frame) {
    // The frame must already hold at least 63 bytes. The sum is at most 61 * 255 = 15555, so it
    // fits 16 bits; 0x1234 is stored as 34 12.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 61; ++i) sum += frame[i];
    frame[61] = static_cast<std::uint8_t>(sum & 0xFF);
    frame[62] = static_cast<std::uint8_t>((sum >> 8) & 0xFF);
}

inline std::vector<std::uint8_t> encodeStrovaFrame(const StrovaFrameFields& f) {
    FrameWriter w;
    w.byte(0xAA);
    w.byte(0xEF);
    // Counts the 60 bytes after this one, in a frame of 63.
    w.byte(60);
    w.byte(f.counter);
    w.f32(f.ref);
    w.f32(f.drl);
    for (float v : f.eeg) w.f32(v);
    w.byte(f.featureStatus);
    // These two bytes hold the place of the checksum, which setStrovaChecksum writes by index;
    // without them it would write past the end.
    w.byte(0);
    w.byte(0);
    auto frame = w.bytes();
    setStrovaChecksum(frame);
    return frame;
}

// 256 main-model frames with counters 0..255 and distinct channel values, for benchmarks.
inline std::vector<std::vector<std::uint8_t>> strovaFrameRun() {
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 256; ++i) {
        StrovaFrameFields fields;
        // Covers each 8-bit value once, so playing the run again continues from 255 to 0 without a
        // gap.
        fields.counter = static_cast<std::uint8_t>(i);
        fields.ref = 100.0f + static_cast<float>(i);
        fields.drl = 120.0f;
        // Channel index 3 in frame 7 holds 3007. As i stays below 1000, the ranges of different
        // channels do not overlap.
        for (std::size_t c = 0; c < 12; ++c) fields.eeg[c] = 1000.0f * static_cast<float>(c) + static_cast<float>(i);
        frames.push_back(encodeStrovaFrame(fields));
    }
    return frames;
}

}  // namespace ostrelle_test
