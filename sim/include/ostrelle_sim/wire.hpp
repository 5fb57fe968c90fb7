#pragma once
// The headsets' byte forms as the simulator speaks them: data frames, EEG chunks, notices, commands and
// their answers. Written from the frame and command descriptions, independently of the SDK's decoders.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "ostrelle_sim/bytes.hpp"

namespace ostrelle::sim::wire {

constexpr std::size_t kStrovaFrameSize = 63;
constexpr std::size_t kPavikFrameSize = 88;
constexpr std::size_t kDrusselFrameSize = 76;
constexpr std::size_t kMetricsFrameSize = 128;
constexpr std::uint8_t kSyncByte = 0xAA;
constexpr std::uint8_t kStrovaEventId = 0xEF;
// A main-model channel value times this is in microvolts; ref and DRL are not scaled.
constexpr float kStrovaChannelScale = 0.023842f;

constexpr std::uint16_t kVendorId = 0x099A;
constexpr std::uint16_t kFirmwareVendorId = 0x001D;
constexpr std::uint16_t kFirmwareVersionCommand = 0x0005;
constexpr std::uint8_t kStatusSuccess = 0xF1;
constexpr std::uint8_t kStatusFailure = 0xF0;

// Vendor command ids of the main model.
enum VendorCommandId : std::uint16_t {
    kGetBatteryLevel = 0x0314,
    kGetConnectedDeviceCount = 0x031E,
    kUpdateClock = 0x0331,
    kGetClock = 0x0332,
    kStartSession = 0x0335,
    kStopSession = 0x0336,
    kGetSessionInfo = 0x033C,
    kDeleteSession = 0x033E,
    kSetRawMode = 0x0341,
    kGetEegMode = 0x0349,
    kSetEegMode = 0x0360,
    kGetCurrentState = 0x0379,
    kSetCalibration = 0x037C,
    kSensorQuality = 0x03E1,
    kEegChunk = 0x0384,
    kCalibrationNotice = 0x0393,
};

// Two-byte commands of the other families (second byte after F7).
enum TwoByteCommandId : std::uint8_t { kTwoByteUpdateClock = 0x01, kTwoByteGetClock = 0x02, kTwoByteGetBattery = 0x05 };
constexpr std::uint8_t kTwoByteCommandMark = 0xF7;
constexpr std::uint8_t kTwoByteResponseMark = 0xF6;
constexpr std::size_t kClockPayloadSize = 6;

struct StrovaFrame {
    std::uint8_t counter = 0;
    float ref = 0, drl = 0;
    std::array<float, 12> eeg{};
    std::uint8_t featureStatus = 0;
};
struct PavikFrame {
    std::array<float, 12> eeg{};
    float ref = 0, drl = 0;
    std::int32_t timestampOffset = 0;
    std::array<std::int32_t, 3> accelerometer{}, gyroscope{};
    std::uint8_t eventMarker = 0;
};
struct DrusselFrame {
    std::array<float, 6> eeg{};
    float ref = 0, drl = 0, contactMicrophone1 = 0, contactMicrophone2 = 0;
    std::int32_t timestampOffset = 0;
    std::array<std::int32_t, 3> accelerometer{}, gyroscope{};
    float heartRate = 0;
    std::uint8_t eventMarker = 0;
};

Bytes encode(const StrovaFrame& frame);
Bytes encode(const PavikFrame& frame);
Bytes encode(const DrusselFrame& frame);
// 16-bit sum of every byte but the last two.
std::uint16_t strovaChecksum(std::span<const std::uint8_t> frameWithoutChecksum);
// (256 - sum of bytes 1..n-2) mod 256 for a frame of n bytes.
std::uint8_t twoByteFamilyChecksum(std::span<const std::uint8_t> frameWithoutChecksum);

// The 128-byte metrics frame: carried bytes from the seed, the focus value at offset 120.
std::array<std::uint8_t, kMetricsFrameSize> metricsFrame(std::uint64_t index, float focus);
// EEG chunk: vendor id, command id 0384 and data type AAFC (big-endian), payload length (u8), chunk index
// (u16 LE, from 0 in each frame), payload.
constexpr std::size_t kEegChunkLengthAt = 6;
constexpr std::size_t kEegChunkHeaderSize = 9;
// Cuts a metrics frame into EEG-chunk notifications of at most payloadPerChunk payload bytes each.
std::vector<Bytes> eegChunks(std::span<const std::uint8_t> frame, std::size_t payloadPerChunk);
Bytes sensorQualityNotice(std::uint8_t left, std::uint8_t right);
Bytes calibrationNotice(bool available);

// Six-byte clock: seconds since 1970 (unsigned 32-bit) and the UTC offset in minutes (signed 16-bit).
struct DeviceClock {
    std::uint32_t seconds = 0;
    std::int16_t utcOffsetMinutes = 0;
};
Bytes encodeClock(const DeviceClock& clock);
std::optional<DeviceClock> decodeClock(std::span<const std::uint8_t> bytes);

struct VendorCommand {
    std::uint16_t vendor = 0;
    std::uint16_t command = 0;
    Bytes payload;
    Bytes raw;  // every byte as received
};

// Cuts framed vendor commands (FF 04 flags length vendor command payload) out of a byte stream; bytes that
// cannot start a frame are skipped.
class FramedCommandParser {
public:
    void feed(std::span<const std::uint8_t> bytes);
    // The same, arriving at `at`: what is left of an unfinished command is dropped first when it has waited
    // `quiet` or longer for more bytes (a quiet of 0 keeps it), as a headset gives up on a command cut short.
    void feed(std::span<const std::uint8_t> bytes, std::chrono::nanoseconds at, std::chrono::nanoseconds quiet);
    std::optional<VendorCommand> next();

private:
    std::deque<std::uint8_t> buffer_;
    std::chrono::nanoseconds lastFeed_{0};
};

// One GATT write: vendor, command, payload. Absent for fewer than four bytes.
std::optional<VendorCommand> parseGattCommand(std::span<const std::uint8_t> bytes);

struct TwoByteCommand {
    std::uint8_t command = 0;
    Bytes payload;
    Bytes raw;
};

// Cuts F7 commands out of the data channel's incoming stream; an update-clock command waits for its payload.
class TwoByteCommandParser {
public:
    void feed(std::span<const std::uint8_t> bytes);
    // The same, arriving at `at`: what is left of an unfinished command is dropped first when it has waited
    // `quiet` or longer for more bytes (a quiet of 0 keeps it), as a headset gives up on a command cut short.
    void feed(std::span<const std::uint8_t> bytes, std::chrono::nanoseconds at, std::chrono::nanoseconds quiet);
    std::optional<TwoByteCommand> next();

private:
    std::deque<std::uint8_t> buffer_;
    std::chrono::nanoseconds lastFeed_{0};
};

// FF 03 00 length vendor command status data (length counts status and data).
Bytes framedResponse(std::uint16_t vendor, std::uint16_t command, std::uint8_t status,
                     std::span<const std::uint8_t> data);
// vendor command status data
Bytes gattResponse(std::uint16_t command, std::uint8_t status, std::span<const std::uint8_t> data);
// F6 command status data
Bytes twoByteResponse(std::uint8_t command, std::uint8_t status, std::span<const std::uint8_t> data);

}  // namespace ostrelle::sim::wire
