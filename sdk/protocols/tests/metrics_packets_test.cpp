/*
 * Tests how Strova chunks are joined into 128-byte frames and how a P2 packet turns such a frame
 * into a focus value. chunk() and run() build input whose payload bytes equal their position in
 * the frame, so a lost, repeated or misplaced byte shows as a wrong number. feed() passes a chunk
 * to the processor, which returns a frame once enough consecutive chunks have arrived. The packet
 * tests skip the processor and build their frames directly, then compare the CSV, LSL and field
 * map forms.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "logging/time_text.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "protocols/strova_eeg_processor.hpp"
#include "protocols/strova_p2_data_packet.hpp"
#include "records/connection.hpp"

namespace ostrelle {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One EEG chunk: vendor id, command id and data type as the headset sends them, the length byte,
// the little-endian index and the payload.
Bytes chunk(std::uint16_t index, const Bytes& payload, int lengthByte = -1, std::uint16_t commandId = 0x0384,
            std::uint16_t dataType = 0xAAFC) {
    // Command id and data type go high byte first, unlike the index: 0x0384 becomes 03 84, while
    // index 1 becomes 01 00. A negative lengthByte stands for the true payload size; other values
    // let a test claim a length that doesn't match. The header is 9 bytes long, which is why 8
    // bytes count as too short.
    Bytes bytes{0x09,
                0x9A,
                static_cast<std::uint8_t>(commandId >> 8),
                static_cast<std::uint8_t>(commandId),
                static_cast<std::uint8_t>(dataType >> 8),
                static_cast<std::uint8_t>(dataType),
                static_cast<std::uint8_t>(lengthByte < 0 ? payload.size() : static_cast<std::size_t>(lengthByte)),
                static_cast<std::uint8_t>(index),
                static_cast<std::uint8_t>(index >> 8)};
    for (const std::uint8_t byte : payload) bytes.push_back(byte);
    return bytes;
}

// size bytes counting up from first.
Bytes run(std::size_t size, std::uint8_t first) {
    // run(60, 0), run(60, 60) and run(8, 120) together give 0 to 127, one whole frame. The cast
    // makes values above 255 start again at 0.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

std::optional<StrovaEegProcessor::Frame> feed(StrovaEegProcessor& processor, const Bytes& bytes) {
    return processor.process(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Gives each test its own processor and an emptied log, because the tests compare the complete
// list of messages. Clearing in SetUp, after the members are built, also removes lines logged
// before the test body.
class ChunkReassembly : public ::testing::Test {
protected:
    void SetUp() override { log_.clear(); }
    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    StrovaEegProcessor processor_;
};

// Runs each case as a list of chunks and checks after every step whether a frame came out and
// exactly what was logged. A refused index also resets the expected one to 0, so in the second
// case chunk 1 is refused after chunk 2 although it was the one awaited before. Index 0 is
// accepted at any point and begins a new frame.
TEST_F(ChunkReassembly, ChunkSequences) {
    struct Step {
        Bytes bytes;
        bool completes;
        std::string logLine;  // empty: nothing logged
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Bytes first = run(60, 0), second = run(60, 60), third = run(8, 120);
    const std::vector<Case> cases{
        {"in order", {{chunk(0, first), false, ""}, {chunk(1, second), false, ""}, {chunk(2, third), true, ""}}},
        {"out of order",
         {{chunk(0, first), false, ""},
          {chunk(2, second), false, "StrovaEegProcessor: chunk out of order (expected 1, got 2) — discarding buffer"},
          {chunk(1, second), false, "StrovaEegProcessor: chunk out of order (expected 0, got 1) — discarding buffer"}}},
        {"duplicate, then a fresh frame",
         {{chunk(0, first), false, ""},
          {chunk(0, first), false, ""},  // index 0 restarts without a log line
          {chunk(1, second), false, ""},
          {chunk(1, second), false, "StrovaEegProcessor: chunk out of order (expected 2, got 1) — discarding buffer"},
          {chunk(0, first), false, ""},
          {chunk(1, second), false, ""},
          {chunk(2, third), true, ""}}},
        {"after a complete frame index 0 must follow",
         {{chunk(0, run(128, 0)), true, ""},
          {chunk(3, first), false, "StrovaEegProcessor: chunk out of order (expected 0, got 3) — discarding buffer"}}},
        {"too short", {{Bytes(8, 0), false, "StrovaEegProcessor: packet too short (8 bytes), ignoring"}}},
        {"wrong ids",
         {{chunk(0, first, -1, 0x0385), false, "StrovaEegProcessor: unexpected cmdId=0x0385 dataType=0xAAFC, ignoring"},
          {chunk(0, first, -1, 0x0384, 0x00AB), false,
           "StrovaEegProcessor: unexpected cmdId=0x0384 dataType=0x00AB, ignoring"}}},
        {"a header-only first chunk starts an empty frame",
         {{chunk(0, {}), false, ""}, {chunk(1, run(128, 0)), true, ""}}},
    };
    for (const auto& c : cases) {
        // A new processor for each case keeps a half-filled frame or an awaited index from
        // reaching the next one.
        StrovaEegProcessor fresh;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // Emptied before each step, so that a message is matched with the chunk that caused
            // it.
            log_.clear();
            const auto& step = c.steps[i];
            const auto frame = feed(fresh, step.bytes);
            EXPECT_EQ(frame.has_value(), step.completes) << c.name << " step " << i;
            const auto lines = log_.messages();
            EXPECT_EQ(lines, step.logLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{step.logLine})
                << c.name << " step " << i;
        }
    }
}

// The payloads hold 60 + 60 + 10 = 130 bytes. The frame is full after 128, and the last two are
// not kept.
TEST_F(ChunkReassembly, FrameIsThePayloadsInOrderAndBytesPastTheFrameAreDropped) {
    feed(processor_, chunk(0, run(60, 0)));
    feed(processor_, chunk(1, run(60, 60)));
    const auto frame = feed(processor_, chunk(2, run(10, 120)));  // 130 bytes in all
    ASSERT_TRUE(frame);
    for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ((*frame)[i], i);
}

// The smaller of the claimed and the present count is used, so both chunks give 64 bytes and fill
// the frame exactly. If the claimed 100 were counted, the second payload would start at position
// 100 and the values would no longer match their positions.
TEST_F(ChunkReassembly, TheLengthByteAndThePresentBytesLimitEachOther) {
    // Claims 100 bytes but carries 64; then claims 64 and carries 70 (the rest is ignored).
    EXPECT_FALSE(feed(processor_, chunk(0, run(64, 0), 100)));
    const auto frame = feed(processor_, chunk(1, run(70, 64), 64));
    ASSERT_TRUE(frame);
    for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ((*frame)[i], i);
}

// Recording state doesn't decide whether frames complete: they do so when idle and when recording.
// Starting drops the 60 bytes collected so far, so the 68 that would have filled the frame are
// refused with index 0 expected.
TEST_F(ChunkReassembly, StartAndStopDropAFrameUnderWayAndFramesCompleteInBothStates) {
    EXPECT_EQ(processor_.recordingState(), StrovaEegProcessor::RecordingState::IDLE);
    EXPECT_TRUE(feed(processor_, chunk(0, run(128, 0))));
    feed(processor_, chunk(0, run(60, 0)));
    processor_.startRecording();
    EXPECT_EQ(processor_.recordingState(), StrovaEegProcessor::RecordingState::RECORDING);
    EXPECT_FALSE(feed(processor_, chunk(1, run(68, 60))));  // the frame under way was dropped
    EXPECT_TRUE(feed(processor_, chunk(0, run(128, 0))));
    processor_.stopRecording();
    EXPECT_EQ(log_.messages(),
              (std::vector<std::string>{
                  "StrovaEegProcessor: startRecording() called", "StrovaEegProcessor: state → RECORDING",
                  "StrovaEegProcessor: chunk out of order (expected 0, got 1) — discarding buffer",
                  "StrovaEegProcessor: stopRecording() called", "StrovaEegProcessor: state → IDLE"}));
}

// One thread switches the state back and forth while this one feeds frames of two chunks. A switch
// between the two chunks drops the first half, and the second is then refused, so the number of
// frames depends on timing. What must hold is that a returned frame has all 128 bytes in order.
TEST_F(ChunkReassembly, StoppingFromAnotherThreadWhileChunksArriveIsSafe) {
    std::atomic<bool> feeding{true};
    std::thread stopper([&] {
        while (feeding.load()) {
            processor_.startRecording();
            processor_.stopRecording();
        }
    });
    const Bytes a = chunk(0, run(64, 0)), b = chunk(1, run(64, 64));
    int frames = 0;
    for (int i = 0; i < 5000; ++i) {
        feed(processor_, a);
        if (const auto frame = feed(processor_, b)) {
            ++frames;
            for (std::size_t k = 0; k < 128; ++k) ASSERT_EQ((*frame)[k], k);  // never a torn frame
        }
    }
    // Must come before join(), since the other thread loops until it sees this flag cleared.
    feeding = false;
    stopper.join();
    EXPECT_GE(frames, 0);
}

// Puts the four bytes of the focus value at positions 120 to 123, lowest byte first: 00 00 00 3F
// is the float 0.5.
std::array<std::uint8_t, 128> frameWithFocus(std::array<std::uint8_t, 4> focusBytes) {
    std::array<std::uint8_t, 128> frame{};
    for (std::size_t i = 0; i < 4; ++i) frame[120 + i] = focusBytes[i];
    frame[0] = 0x55;  // carried, never read
    return frame;
}

// Values that are not finite become 0 in all three forms. CSV text is cut to six significant
// digits, while LSL and the field map keep the full float, as 12.3456 against 12.34559059 shows. A
// time of 0 gives 1970 and an hour count of zero.
TEST(MetricsPacket, FocusValues) {
    struct Case {
        std::array<std::uint8_t, 4> bytes;
        std::string text;
        float value;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x3F}, "0.5", 0.5f},
        {{0x00, 0x00, 0xC0, 0x7F}, "0", 0.0f},                // NaN
        {{0x00, 0x00, 0x80, 0xFF}, "0", 0.0f},                // -infinity
        {{0x8A, 0x87, 0x45, 0x41}, "12.3456", 12.34559059f},  // six significant digits
        {{0x95, 0xBF, 0xD6, 0x33}, "1e-07", 1e-7f},
    };
    const Connection connection(ConnectionStatus::Recording, "id", ConnectOptions{});
    for (const auto& c : cases) {
        const ProtocolStrovaP2DataPacket packet(frameWithFocus(c.bytes), 0);
        EXPECT_EQ(packet.buildCSVRow(connection), "1970-01-01T00:00:00.000,00:00:00.000," + c.text);
        EXPECT_EQ(packet.toLSL(), std::vector<float>{c.value});
        EXPECT_EQ(std::get<float>(packet.toFieldMap().at("focus")), c.value);
    }
}

// Times count units of 100 ns, so the constant is 1,700,000,000.429 seconds. Taking off 472,222
// hours leaves 800 seconds, or 13:20, and both time fields must agree on this.
TEST(MetricsPacket, FormsDescribeOneInstantAndTheHeaderIgnoresTheOptions) {
    // 2023-11-14T22:13:20.429 UTC: 472,222 whole hours since 1970.
    constexpr std::int64_t kMadeAt = 17'000'000'004'290'000;
    const ProtocolStrovaP2DataPacket packet(frameWithFocus({0, 0, 0, 0x3F}), kMadeAt);
    const FieldMap fields = packet.toFieldMap();
    EXPECT_EQ(fields.size(), 4u);
    EXPECT_EQ(std::get<std::string>(fields.at("packetType")), "p2");
    EXPECT_EQ(std::get<std::string>(fields.at("bluetoothTimestamp")), "2023-11-14T22:13:20.429");
    EXPECT_EQ(std::get<std::string>(fields.at("epochTimestamp")), "472222:13:20.429");
    EXPECT_FALSE(packet.interpolated);
    EXPECT_EQ(packet.frameBytes()[0], 0x55);

    ConnectOptions everything;
    everything.enableLsl = true;
    everything.enableInterpolation = true;
    for (const auto& options : {ConnectOptions{}, everything}) {
        const Connection connection(ConnectionStatus::Recording, "id", options);
        EXPECT_EQ(packet.getCSVHeader(connection), "BluetoothTimestamp,EpochTimestamp,Focus");
    }
    // The second packet comes 1,000 seconds later, and still nothing is filled in: this packet
    // type returns an empty list even for a wide gap.
    const auto next = std::make_shared<ProtocolStrovaP2DataPacket>(frameWithFocus({}), kMadeAt + 10'000'000'000);
    EXPECT_TRUE(packet.interpolate(next, kMadeAt, kMadeAt + 10'000'000'000).empty());
}

}  // namespace
}  // namespace ostrelle
