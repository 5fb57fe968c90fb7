/*
 * Turns headset data into exact bytes and turns received bytes back into commands. Encoders append
 * fields in wire order through a ByteWriter, so the order of the calls is the layout, and a
 * checksum comes last, once everything it covers has been written. The two command parsers share
 * one scheme: feed appends to a buffer, and each call of next takes at most one whole command from
 * its front, leaving a partial one for later bytes. The timed feed first discards leftovers older
 * than a quiet time.
 */
#include "ostrelle_sim/wire.hpp"

#include <algorithm>

namespace ostrelle::sim::wire {

namespace {

constexpr std::uint8_t kFrameStart = 0xFF;
constexpr std::uint8_t kCommandVersion = 0x04;
constexpr std::uint8_t kResponseVersion = 0x03;
constexpr std::size_t kFramedHeaderSize = 8;

// A quiet time of zero or less switches dropping off. With 50 ms, a gap of exactly 50 ms clears
// the buffer and one of 49 ms keeps it.
void dropStale(std::deque<std::uint8_t>& buffer, std::chrono::nanoseconds lastFeed, std::chrono::nanoseconds at,
               std::chrono::nanoseconds quiet) {
    if (quiet.count() > 0 && at - lastFeed >= quiet) buffer.clear();
}

void appendTwoByteChecksum(Bytes& frame) { frame.push_back(twoByteFamilyChecksum(frame)); }

template <std::size_t N>
void writeFloats(ByteWriter& writer, const std::array<float, N>& values) {
    for (float value : values) writer.f32le(value);
}
template <std::size_t N>
void writeInts(ByteWriter& writer, const std::array<std::int32_t, N>& values) {
    for (std::int32_t value : values) writer.i32le(value);
}

}  // namespace

std::uint16_t strovaChecksum(std::span<const std::uint8_t> frameWithoutChecksum) {
    std::uint32_t sum = 0;
    for (std::uint8_t byte : frameWithoutChecksum) sum += byte;
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

// Skips the first byte and returns what brings the rest to a multiple of 256: a sum of 496 leaves
// 240, so the result is 16 and 496 + 16 = 512. The outer modulo turns 256 into 0 when the sum is
// already a multiple.
std::uint8_t twoByteFamilyChecksum(std::span<const std::uint8_t> frameWithoutChecksum) {
    std::uint32_t sum = 0;
    for (std::size_t i = 1; i < frameWithoutChecksum.size(); ++i) sum += frameWithoutChecksum[i];
    return static_cast<std::uint8_t>((256 - (sum % 256)) % 256);
}

Bytes encode(const StrovaFrame& frame) {
    Bytes out;
    out.reserve(kStrovaFrameSize);
    ByteWriter writer(out);
    writer.u8(kSyncByte)
        .u8(kStrovaEventId)
        .u8(kStrovaFrameSize - 3)
        .u8(frame.counter)
        .f32le(frame.ref)
        .f32le(frame.drl);
    writeFloats(writer, frame.eeg);
    writer.u8(frame.featureStatus);
    writer.u16le(strovaChecksum(out));
    return out;
}

Bytes encode(const PavikFrame& frame) {
    Bytes out;
    out.reserve(kPavikFrameSize);
    ByteWriter writer(out);
    writer.u8(kSyncByte).u8(kPavikFrameSize - 2);
    writeFloats(writer, frame.eeg);
    writer.f32le(frame.ref).f32le(frame.drl).i32le(frame.timestampOffset);
    writeInts(writer, frame.accelerometer);
    writeInts(writer, frame.gyroscope);
    writer.u8(frame.eventMarker);
    appendTwoByteChecksum(out);
    return out;
}

Bytes encode(const DrusselFrame& frame) {
    Bytes out;
    out.reserve(kDrusselFrameSize);
    ByteWriter writer(out);
    writer.u8(kSyncByte).u8(kDrusselFrameSize - 2);
    writeFloats(writer, frame.eeg);
    writer.f32le(frame.ref).f32le(frame.drl).f32le(frame.contactMicrophone1).f32le(frame.contactMicrophone2);
    writer.i32le(frame.timestampOffset);
    writeInts(writer, frame.accelerometer);
    writeInts(writer, frame.gyroscope);
    writer.f32le(frame.heartRate).u8(frame.eventMarker);
    appendTwoByteChecksum(out);
    return out;
}

std::array<std::uint8_t, kMetricsFrameSize> metricsFrame(std::uint64_t index, float focus) {
    std::array<std::uint8_t, kMetricsFrameSize> frame{};
    // A ramp that starts at the index and wraps at 256, so neighbouring frames differ in each of
    // these bytes: index 250 gives 250 to 255, then 0, 1 and on.
    for (std::size_t i = 0; i < 120; ++i) frame[i] = static_cast<std::uint8_t>((index + i) & 0xFF);
    Bytes tail;
    ByteWriter(tail).f32le(focus).u32le(static_cast<std::uint32_t>(index));
    // The tail is eight bytes, a float and a 32-bit index, so the array must hold at least 128.
    std::copy(tail.begin(), tail.end(), frame.begin() + 120);
    return frame;
}

std::vector<Bytes> eegChunks(std::span<const std::uint8_t> frame, std::size_t payloadPerChunk) {
    std::vector<Bytes> chunks;
    // Zero would never advance the offset, and more than 255 would not fit the one-byte count
    // below. A 100-byte frame at 40 per chunk gives counts 40, 40 and 20; an empty frame gives no
    // chunks.
    payloadPerChunk = std::clamp<std::size_t>(payloadPerChunk, 1, 255);
    for (std::size_t offset = 0, index = 0; offset < frame.size(); offset += payloadPerChunk, ++index) {
        const std::size_t count = std::min(payloadPerChunk, frame.size() - offset);
        Bytes chunk;
        ByteWriter(chunk)
            .u16be(kVendorId)
            .u16be(kEegChunk)
            .u16be(0xAAFC)
            .u8(static_cast<std::uint8_t>(count))
            .u16le(static_cast<std::uint16_t>(index))
            .bytes(frame.subspan(offset, count));
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

Bytes sensorQualityNotice(std::uint8_t left, std::uint8_t right) {
    Bytes out;
    ByteWriter(out).u16be(kVendorId).u16be(kSensorQuality).u8(left).u8(right);
    return out;
}

Bytes calibrationNotice(bool available) {
    Bytes out;
    ByteWriter(out).u16be(kVendorId).u16be(kCalibrationNotice).u8(available ? 1 : 0);
    return out;
}

Bytes encodeClock(const DeviceClock& clock) {
    Bytes out;
    // The cast keeps the bit pattern of a negative offset: -60 minutes becomes 0xFFC4, and
    // decodeClock casts it back to -60.
    ByteWriter(out).u32le(clock.seconds).u16le(static_cast<std::uint16_t>(clock.utcOffsetMinutes));
    return out;
}

std::optional<DeviceClock> decodeClock(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kClockPayloadSize) return std::nullopt;
    return DeviceClock{readU32le(bytes, 0), static_cast<std::int16_t>(readU16le(bytes, 4))};
}

void FramedCommandParser::feed(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FramedCommandParser::feed(std::span<const std::uint8_t> bytes, std::chrono::nanoseconds at,
                               std::chrono::nanoseconds quiet) {
    // The check needs the previous feed's time and a buffer without the new bytes: moved below the
    // following lines, it would measure no gap or throw the fresh bytes away.
    dropStale(buffer_, lastFeed_, at, quiet);
    lastFeed_ = at;
    feed(bytes);
}

std::optional<VendorCommand> FramedCommandParser::next() {
    while (!buffer_.empty()) {
        // Drops one byte at a time until 0xFF 0x04 leads. A lone 0xFF stays, since its version
        // byte may still be on the way.
        if (buffer_[0] != kFrameStart || (buffer_.size() >= 2 && buffer_[1] != kCommandVersion)) {
            buffer_.pop_front();
            continue;
        }
        if (buffer_.size() < kFramedHeaderSize) return std::nullopt;
        // Byte 3 counts only the payload: a value of 1 makes a nine-byte command, 255 the longest
        // at 263.
        const std::size_t total = kFramedHeaderSize + buffer_[3];
        if (buffer_.size() < total) return std::nullopt;
        VendorCommand command;
        command.raw.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
        command.vendor = readU16be(command.raw, 4);
        command.command = readU16be(command.raw, 6);
        command.payload.assign(command.raw.begin() + kFramedHeaderSize, command.raw.end());
        return command;
    }
    return std::nullopt;
}

// A GATT write carries no start byte, version or length, so its end is the command's end; four
// bytes are a command with an empty payload.
std::optional<VendorCommand> parseGattCommand(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return std::nullopt;
    VendorCommand command;
    command.raw.assign(bytes.begin(), bytes.end());
    command.vendor = readU16be(bytes, 0);
    command.command = readU16be(bytes, 2);
    command.payload.assign(bytes.begin() + 4, bytes.end());
    return command;
}

void TwoByteCommandParser::feed(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void TwoByteCommandParser::feed(std::span<const std::uint8_t> bytes, std::chrono::nanoseconds at,
                                std::chrono::nanoseconds quiet) {
    dropStale(buffer_, lastFeed_, at, quiet);
    lastFeed_ = at;
    feed(bytes);
}

std::optional<TwoByteCommand> TwoByteCommandParser::next() {
    while (!buffer_.empty() && buffer_[0] != kTwoByteCommandMark) buffer_.pop_front();
    if (buffer_.size() < 2) return std::nullopt;
    // No length is sent, so the command byte decides: only the clock update has a payload, and any
    // other value ends after two bytes.
    const std::size_t total = buffer_[1] == kTwoByteUpdateClock ? 2 + kClockPayloadSize : 2;
    if (buffer_.size() < total) return std::nullopt;
    TwoByteCommand command;
    command.raw.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
    command.command = command.raw[1];
    command.payload.assign(command.raw.begin() + 2, command.raw.end());
    return command;
}

// The length byte counts the status as well as the data, so one data byte gives 2. Data must stay
// within 254 bytes for the length to fit.
Bytes framedResponse(std::uint16_t vendor, std::uint16_t command, std::uint8_t status,
                     std::span<const std::uint8_t> data) {
    Bytes out;
    ByteWriter(out)
        .u8(kFrameStart)
        .u8(kResponseVersion)
        .u8(0x00)
        .u8(static_cast<std::uint8_t>(1 + data.size()))
        .u16be(vendor)
        .u16be(command)
        .u8(status)
        .bytes(data);
    return out;
}

Bytes gattResponse(std::uint16_t command, std::uint8_t status, std::span<const std::uint8_t> data) {
    Bytes out;
    ByteWriter(out).u16be(kVendorId).u16be(command).u8(status).bytes(data);
    return out;
}

Bytes twoByteResponse(std::uint8_t command, std::uint8_t status, std::span<const std::uint8_t> data) {
    Bytes out;
    ByteWriter(out).u8(kTwoByteResponseMark).u8(command).u8(status).bytes(data);
    return out;
}

}  // namespace ostrelle::sim::wire
