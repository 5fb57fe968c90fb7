/*
 * Tests the decoding of Pavik and Drussel frames into packets. Frames are encoded from known
 * fields and given to parsePacket() with a connection and a received chunk. The chunk supplies the
 * arrival time, the connection decides whether a recording is running and keeps its start, and the
 * decoded packet comes back through a shared pointer. The tests cover the fields themselves,
 * damaged frames, which must leave pointer and connection as they were, and the first frame of a
 * recording, from which later times are measured.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frame_encoders.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "protocols/drussel_data_packet.hpp"
#include "protocols/pavik_data_packet.hpp"
#include "protocols/protocol_drussel.hpp"
#include "protocols/protocol_pavik.hpp"
#include "records/connection.hpp"
#include "records/received_chunk.hpp"

namespace ostrelle {
namespace {

using Bytes = std::vector<std::uint8_t>;
// In units of 100 ns. The last four digits, 4,567, are the part below a millisecond, which the
// recording start test relies on.
constexpr std::int64_t kArrival = 17'000'000'001'234'567;

// Each channel gets its own value, so two swapped fields would show. The numbers also probe widths
// and signs: 300000 doesn't fit in 16 bits, -2,000,000,000 needs nearly the full int32 range, and
// 200 would turn negative if read as a signed byte. The floats have exact binary forms and can be
// compared with EXPECT_EQ.
ostrelle_test::PavikFrameFields pavikFields() {
    ostrelle_test::PavikFrameFields fields;
    for (std::size_t i = 0; i < 12; ++i) fields.eeg[i] = -1.5f * static_cast<float>(i + 1);
    fields.ref = 4095.25f;
    fields.drl = -0.125f;
    fields.timestampOffset = -2'000'000'000;
    fields.accelerometer = {1, -2, 300000};
    fields.gyroscope = {-4, 5, -600000};
    fields.eventMarker = 200;
    return fields;
}

// As for Pavik, with different values in all channels. The encoder and the test share them, so a
// change here must also be made in the numbers that the round trip test spells out.
ostrelle_test::DrusselFrameFields drusselFields() {
    ostrelle_test::DrusselFrameFields fields;
    for (std::size_t i = 0; i < 6; ++i) fields.eeg[i] = 2.5f * static_cast<float>(i + 1);
    fields.ref = 11.0f;
    fields.drl = 12.0f;
    fields.microphone1 = -13.5f;
    fields.microphone2 = 14.25f;
    fields.timestampOffset = 123456;
    fields.accelerometer = {7, 8, -9};
    fields.gyroscope = {10, -11, 12};
    fields.heartRate = 812.5f;
    fields.eventMarker = 3;
    return fields;
}

// Holds what parsePacket() needs besides the frame. The connection begins as Connected, not
// Recording, so decoding sets no recording start unless a test changes the status. Its state lasts
// for the whole test, across several frames.
class MotionDecoding : public ::testing::Test {
protected:
    void SetUp() override { log_.clear(); }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    Connection connection_{ConnectionStatus::Connected, "00:11:22:33:44:55", ConnectOptions{}};
    // Only the arrival time matters here; the chunk's own bytes stay empty because the frame is
    // passed separately.
    ReceivedChunk chunk_{kArrival, {}};
};

TEST_F(MotionDecoding, PavikFrameFieldsRoundTrip) {
    const auto fields = pavikFields();
    const Bytes frame = ostrelle_test::encodePavikFrame(fields);
    std::shared_ptr<Packet> decoded;
    ASSERT_TRUE(ProtocolPavik().parsePacket(frame, decoded, connection_, chunk_));
    const auto* packet = dynamic_cast<ProtocolPavikDataPacket*>(decoded.get());
    // The pointer cast gives null for another packet type. ASSERT stops the test there, before the
    // fields are read through it.
    ASSERT_NE(packet, nullptr);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(packet->rawEeg[i], fields.eeg[i]);
    EXPECT_EQ(packet->ref, fields.ref);
    EXPECT_EQ(packet->drl, fields.drl);
    EXPECT_EQ(packet->timestampOffset, fields.timestampOffset);
    EXPECT_EQ(packet->accelerometerX, 1);
    EXPECT_EQ(packet->accelerometerY, -2);
    EXPECT_EQ(packet->accelerometerZ, 300000);
    EXPECT_EQ(packet->gyroscopeX, -4);
    EXPECT_EQ(packet->gyroscopeY, 5);
    EXPECT_EQ(packet->gyroscopeZ, -600000);
    EXPECT_EQ(packet->eventMarker, 200);
    EXPECT_EQ(packet->checksum, frame.back());
    EXPECT_EQ(packet->bluetoothTimestamp, kArrival);
    // No recording is running, so the packet has no time relative to one, and the connection's
    // start stays 0.
    EXPECT_EQ(packet->epochTimestamp, 0);
    EXPECT_FALSE(packet->interpolated);
    EXPECT_EQ(connection_.recordingStart.load(), 0);
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(MotionDecoding, DrusselFrameFieldsRoundTrip) {
    const auto fields = drusselFields();
    const Bytes frame = ostrelle_test::encodeDrusselFrame(fields);
    std::shared_ptr<Packet> decoded;
    ASSERT_TRUE(ProtocolDrussel().parsePacket(frame, decoded, connection_, chunk_));
    const auto* packet = dynamic_cast<ProtocolDrusselDataPacket*>(decoded.get());
    ASSERT_NE(packet, nullptr);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(packet->rawEeg[i], fields.eeg[i]);
    EXPECT_EQ(packet->ref, 11.0f);
    EXPECT_EQ(packet->drl, 12.0f);
    EXPECT_EQ(packet->contactMicrophoneCh1, -13.5f);
    EXPECT_EQ(packet->contactMicrophoneCh2, 14.25f);
    EXPECT_EQ(packet->timestampOffset, 123456);
    EXPECT_EQ(packet->accelerometerX, 7);
    EXPECT_EQ(packet->accelerometerY, 8);
    EXPECT_EQ(packet->accelerometerZ, -9);
    EXPECT_EQ(packet->gyroscopeX, 10);
    EXPECT_EQ(packet->gyroscopeY, -11);
    EXPECT_EQ(packet->gyroscopeZ, 12);
    EXPECT_EQ(packet->heartRate, 812.5f);
    EXPECT_EQ(packet->eventMarker, 3);
    EXPECT_EQ(packet->checksum, frame.back());
    EXPECT_EQ(packet->bluetoothTimestamp, kArrival);
}

// The checksum byte brings the sum of the frame to a multiple of 256, so the test adds up
// everything after the sync byte, checksum included. NaN as a heart rate is no reason to refuse a
// frame, and it reaches the packet unchanged.
TEST_F(MotionDecoding, AFrameWhoseBytesSumToAMultipleOf256PassesAndNanIsKept) {
    auto fields = drusselFields();
    fields.heartRate = std::numeric_limits<float>::quiet_NaN();
    Bytes frame = ostrelle_test::encodeDrusselFrame(fields);
    unsigned sum = 0;
    for (std::size_t i = 1; i < frame.size(); ++i) sum += frame[i];
    ASSERT_EQ(sum % 256, 0u);
    std::shared_ptr<Packet> decoded;
    ASSERT_TRUE(ProtocolDrussel().parsePacket(frame, decoded, connection_, chunk_));
    // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
    EXPECT_TRUE(std::isnan(dynamic_cast<ProtocolDrusselDataPacket&>(*decoded).heartRate));
}

// One way to damage a good frame. pavik picks the protocol that encodes and parses it, spoil
// changes the frame in place, and message is the exact log line expected.
struct Refusal {
    const char* what;
    bool pavik;
    std::function<void(Bytes&)> spoil;
    std::string message;
};

// Each case breaks one thing in an otherwise valid frame. A changed length byte also upsets the
// sum, yet the length is what gets reported, so that check comes before the checksum. Flipping a
// single bit changes the sum by less than 256, so it can't go unnoticed.
TEST_F(MotionDecoding, RefusedFramesAreLoggedAndChangeNothing) {
    const std::vector<Refusal> refusals{
        {"87 bytes", true, [](Bytes& f) { f.pop_back(); }, "Invalid packet size"},
        {"89 bytes", true, [](Bytes& f) { f.push_back(0); }, "Invalid packet size"},
        {"75 bytes", false, [](Bytes& f) { f.pop_back(); }, "Invalid packet size"},
        {"sync", true, [](Bytes& f) { f[0] = 0xAB; }, "Invalid sync byte."},
        {"sync", false, [](Bytes& f) { f[0] = 0x00; }, "Invalid sync byte."},
        {"length", true, [](Bytes& f) { f[1] = 85; }, "Invalid data length byte."},
        {"length", false, [](Bytes& f) { f[1] = 85; }, "Invalid data length byte. Expected: 74 (0x4A), Got: 85 (0x55)"},
        {"payload byte", true, [](Bytes& f) { f[40] ^= 0x01; }, "Checksum mismatch"},
        {"last payload byte", false, [](Bytes& f) { f[74] ^= 0x80; }, "Checksum mismatch"},
        {"checksum byte", false, [](Bytes& f) { f[75] ^= 0x01; }, "Checksum mismatch"},
    };
    // While recording, an accepted frame would set the recording start. With this status, a start
    // that remains 0 shows that the refused frame had no effect.
    connection_.status = ConnectionStatus::Recording;
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        log_.clear();
        Bytes frame = refusal.pavik ? ostrelle_test::encodePavikFrame(pavikFields())
                                    : ostrelle_test::encodeDrusselFrame(drusselFields());
        refusal.spoil(frame);
        // A packet already in the output pointer lets the test see whether a refusal replaces it.
        // Its type is irrelevant for the Drussel cases, as only the pointer is compared.
        auto kept = std::make_shared<ProtocolPavikDataPacket>();
        std::shared_ptr<Packet> packet = kept;
        const bool accepted = refusal.pavik ? ProtocolPavik().parsePacket(frame, packet, connection_, chunk_)
                                            : ProtocolDrussel().parsePacket(frame, packet, connection_, chunk_);
        EXPECT_FALSE(accepted);
        EXPECT_EQ(packet, kept);
        EXPECT_EQ(connection_.recordingStart.load(), 0);
        const auto lines = log_.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, LogLevel::INFO);
        EXPECT_EQ(lines[0].message, refusal.message);
    }
}

// The start is the arrival time cut down to a whole millisecond, 10,000 units: ...1,234,567
// becomes ...1,230,000. The first packet is therefore at 4,567 and not at 0.
TEST_F(MotionDecoding, TheFirstFrameOfARecordingSetsItsStartToTheMillisecond) {
    ProtocolPavik protocol;
    const Bytes frame = ostrelle_test::encodePavikFrame(pavikFields());
    connection_.status = ConnectionStatus::Recording;

    std::shared_ptr<Packet> first;
    ASSERT_TRUE(protocol.parsePacket(frame, first, connection_, chunk_));
    EXPECT_EQ(connection_.recordingStart.load(), 17'000'000'001'230'000);
    EXPECT_EQ(first->epochTimestamp, 4'567);
    EXPECT_EQ(log_.count("Recording start time set from first processed packet"), 1u);

    std::shared_ptr<Packet> later;
    // 80,000 units are 8 ms, and 4,567 + 80,000 = 84,567. The start stays as the first frame set
    // it, and its message is not logged again.
    ASSERT_TRUE(protocol.parsePacket(frame, later, connection_, ReceivedChunk{kArrival + 80'000, {}}));
    EXPECT_EQ(later->epochTimestamp, 84'567);
    EXPECT_EQ(connection_.recordingStart.load(), 17'000'000'001'230'000);
    EXPECT_EQ(log_.count("Recording start time set from first processed packet"), 1u);

    // Once stopped, packets get 0 again, even though a start was set earlier on this connection.
    connection_.status = ConnectionStatus::Stopped;
    std::shared_ptr<Packet> stopped;
    ASSERT_TRUE(protocol.parsePacket(frame, stopped, connection_, chunk_));
    EXPECT_EQ(stopped->epochTimestamp, 0);
}

}  // namespace
}  // namespace ostrelle
