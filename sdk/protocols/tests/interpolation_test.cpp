/*
 * Checks the packets that interpolate() makes for the gap between two received ones. Strova
 * measures the gap by a counter that wraps after 255, Pavik and Drussel by a timestamp offset. A
 * builder makes packets with known values, a test calls interpolate() on the earlier one with the
 * later one and two times, and as() opens the returned packets. The times come from the arguments,
 * as the builders set none in the packets. The motion tests also compare captured log lines, so
 * their fixture empties the capture before each test.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "ostrelle_test/log_capture.hpp"
#include "protocols/drussel_data_packet.hpp"
#include "protocols/pavik_data_packet.hpp"
#include "protocols/strova_data_packet.hpp"

namespace ostrelle {
namespace {

// Gives a view of the concrete packet behind the base pointer. The reference is good as long as
// some shared_ptr holds the packet, here the returned list, and packet must not be null.
template <class PacketType>
const PacketType& as(const std::shared_ptr<Packet>& packet) {
    // A cast to a reference throws std::bad_cast for a wrong type, so the test fails here instead
    // of reading fields of another packet.
    return dynamic_cast<const PacketType&>(*packet);
}

// Values that a test wants interpolated are parameters. eventId, featureStatus and checksum are
// the same in every packet built here, so the tests show that they are carried over but not from
// which side. The CSV count runs 100 behind the LSL count, which lets a mix-up of the two show.
std::shared_ptr<ProtocolStrovaDataPacket> strova(std::uint8_t counter, float channel, std::int32_t count) {
    auto packet = std::make_shared<ProtocolStrovaDataPacket>();
    packet->eventId = 0xEF;
    packet->featureStatus = 7;
    packet->checksum = 4321;
    packet->counter = counter;
    packet->ref = channel;
    packet->drl = -channel;
    packet->rawEeg.fill(channel);
    packet->lslCumulativeCounter = count;
    packet->csvCumulativeCounter = count - 100;
    return packet;
}

// Neighbouring counters such as 10 and 11 leave no gap. From 10 to 14 there are four steps and
// three missing packets, so a channel going from 10 to 20 rises by 2.5 and the time by 8,000,000 /
// 4 = 2,000,000 a step.
TEST(StrovaInterpolation, FillsEachMissingCounterValueOnStraightLines) {
    const auto previous = strova(10, 10.0f, 50);
    EXPECT_TRUE(previous->interpolate(strova(11, 20.0f, 51), 0, 1).empty());

    const auto made = previous->interpolate(strova(14, 20.0f, 54), 0, 8'000'000);
    ASSERT_EQ(made.size(), 3u);
    // These values have exact binary forms, which is why EXPECT_EQ can compare floats here without
    // a tolerance.
    const float expected[] = {12.5f, 15.0f, 17.5f};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& packet = as<ProtocolStrovaDataPacket>(made[i]);
        EXPECT_TRUE(packet.interpolated);
        EXPECT_EQ(packet.counter, 11 + i);
        EXPECT_EQ(packet.bluetoothTimestamp, 2'000'000 * static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(packet.lslCumulativeCounter, 51 + static_cast<std::int32_t>(i));
        // The later packet has 54 - 100 = -46, so the three before it count -49, -48, -47.
        EXPECT_EQ(packet.csvCumulativeCounter, -49 + static_cast<std::int32_t>(i));
        EXPECT_EQ(packet.rawEeg[11], expected[i]);
        EXPECT_EQ(packet.ref, expected[i]);
        EXPECT_EQ(packet.drl, -expected[i]);
        EXPECT_EQ(packet.eventId, 0xEF);
        EXPECT_EQ(packet.featureStatus, 7);
        EXPECT_EQ(packet.checksum, 4321);
        EXPECT_EQ(packet.epochTimestamp, 0);
        EXPECT_TRUE(packet.packetType.empty());
    }
}

// From 250 to 2 the missing values are 251 to 255 and then 0 and 1, seven in all. From 0 to 255
// there are 254, the largest gap the counter can show, and they are made although only 10 time
// units lie between the ends.
TEST(StrovaInterpolation, CountsAcrossTheWrapAndMakesNothingForARepeatedCounter) {
    EXPECT_EQ(strova(250, 0.0f, 0)->interpolate(strova(2, 0.0f, 8), 0, 16).size(), 7u);
    EXPECT_EQ(strova(0, 0.0f, 0)->interpolate(strova(255, 0.0f, 255), 0, 10).size(), 254u);
    EXPECT_TRUE(strova(5, 0.0f, 3)->interpolate(strova(5, 0.0f, 3), 0, 0).empty());
}

TEST(StrovaInterpolation, CountsBeforeARestartedRecordingCounterAreNegative) {
    const auto made = strova(1, 0.0f, 100)->interpolate(strova(4, 0.0f, 103), 0, 60'000);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(as<ProtocolStrovaDataPacket>(made[0]).csvCumulativeCounter, 1);
    // A later packet whose CSV count is 0 stands at the start of a recording. The two packets made
    // before it count down from there, to -2 and -1.
    const auto restarted = strova(4, 0.0f, 100);
    restarted->csvCumulativeCounter = 0;
    const auto beforeStart = strova(1, 0.0f, 97)->interpolate(restarted, 0, 60'000);
    EXPECT_EQ(as<ProtocolStrovaDataPacket>(beforeStart[0]).csvCumulativeCounter, -2);
    EXPECT_EQ(as<ProtocolStrovaDataPacket>(beforeStart[1]).csvCumulativeCounter, -1);
}

// Shows that the counts are taken back from the later packet, since the earlier one holds 0 and
// plays no part in the result. Two before the smallest int32 wraps to max - 1 and one before it to
// max.
TEST(StrovaInterpolation, CountsNearTheLimitOfTheirRangeWrapInsteadOfOverflowing) {
    const auto next = strova(4, 0.0f, 0);
    next->lslCumulativeCounter = std::numeric_limits<std::int32_t>::min();
    const auto made = strova(1, 0.0f, 0)->interpolate(next, 0, 60'000);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(as<ProtocolStrovaDataPacket>(made[0]).lslCumulativeCounter, std::numeric_limits<std::int32_t>::max() - 1);
    EXPECT_EQ(as<ProtocolStrovaDataPacket>(made[1]).lslCumulativeCounter, std::numeric_limits<std::int32_t>::max());
}

class MotionInterpolation : public ::testing::Test {
protected:
    void SetUp() override { log_.clear(); }
    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
};

// Builds either motion packet type, using just the fields both have. The gyroscope gets the
// negated accelerometer value, so that rounding is tested on both sides of zero.
template <class PacketType>
std::shared_ptr<PacketType> motion(std::int32_t offset, float channel, std::int32_t accelerometer) {
    auto packet = std::make_shared<PacketType>();
    packet->timestampOffset = offset;
    packet->eventMarker = 9;
    packet->checksum = 77;
    packet->ref = channel;
    packet->drl = channel;
    packet->rawEeg.fill(channel);
    packet->accelerometerX = accelerometer;
    packet->gyroscopeZ = -accelerometer;
    return packet;
}

// Frames lie 8 offset units apart, so 1000 to 1024 is three steps with two frames missing, at 1008
// and 1016. Times advance by 240,000 / 3 = 80,000.
TEST_F(MotionInterpolation, FillsTheFramesOfAnOffsetJump) {
    const auto previous = motion<ProtocolPavikDataPacket>(1000, 10.0f, 0);
    const auto made = previous->interpolate(motion<ProtocolPavikDataPacket>(1024, 40.0f, 7), 100, 240'100);
    ASSERT_EQ(made.size(), 2u);
    const auto& first = as<ProtocolPavikDataPacket>(made[0]);
    const auto& second = as<ProtocolPavikDataPacket>(made[1]);
    EXPECT_EQ(first.timestampOffset, 1008);
    EXPECT_EQ(second.timestampOffset, 1016);
    EXPECT_EQ(first.bluetoothTimestamp, 80'100);
    EXPECT_EQ(second.bluetoothTimestamp, 160'100);
    EXPECT_EQ(first.rawEeg[11], 20.0f);
    EXPECT_EQ(second.ref, 30.0f);
    // Integer channels are cut toward zero: 7 / 3 = 2.33 gives 2 and 14 / 3 = 4.67 gives 4. The
    // gyroscope's -2.33 gives -2, where rounding down would give -3.
    EXPECT_EQ(first.accelerometerX, 2);
    EXPECT_EQ(second.accelerometerX, 4);
    EXPECT_EQ(first.gyroscopeZ, -2);
    EXPECT_EQ(second.eventMarker, 9);
    EXPECT_EQ(second.checksum, 77);
    EXPECT_TRUE(first.interpolated && second.interpolated);
    EXPECT_EQ(log_.messages(), std::vector<std::string>{"Interpolating 2 packets between offsets 1000 and 1024"});
    EXPECT_EQ(log_.lines()[0].level, LogLevel::DEBUG);
}

// An offset one frame ahead or one that goes back is an ordinary case and logs nothing. A real gap
// with two equal times is refused with a message.
TEST_F(MotionInterpolation, NothingToFillGivesAnEmptyList) {
    const auto previous = motion<ProtocolPavikDataPacket>(1000, 0.0f, 0);
    EXPECT_TRUE(previous->interpolate(motion<ProtocolPavikDataPacket>(1008, 0.0f, 0), 0, 100).empty());
    EXPECT_TRUE(previous->interpolate(motion<ProtocolPavikDataPacket>(992, 0.0f, 0), 0, 100).empty());
    EXPECT_TRUE(log_.lines().empty());

    EXPECT_TRUE(previous->interpolate(motion<ProtocolPavikDataPacket>(1024, 0.0f, 0), 100, 100).empty());
    EXPECT_EQ(log_.messages(), std::vector<std::string>{"Invalid time difference for interpolation"});
}

// One frame is missing between offsets 0 and 16, so the values lie halfway: 800 and 900 give 850,
// and the accelerometer's 1.5 is cut to 1.
TEST_F(MotionInterpolation, DrusselAlsoFillsItsHeartAndMicrophoneChannels) {
    auto previous = motion<ProtocolDrusselDataPacket>(0, 0.0f, 0);
    previous->heartRate = 800.0f;
    previous->contactMicrophoneCh2 = -3.0f;
    auto next = motion<ProtocolDrusselDataPacket>(16, 6.0f, 3);
    next->heartRate = 900.0f;
    next->contactMicrophoneCh2 = 3.0f;
    const auto made = previous->interpolate(next, 0, 16);
    ASSERT_EQ(made.size(), 1u);
    const auto& packet = as<ProtocolDrusselDataPacket>(made[0]);
    EXPECT_EQ(packet.heartRate, 850.0f);
    EXPECT_EQ(packet.contactMicrophoneCh2, 0.0f);
    EXPECT_EQ(packet.rawEeg[5], 3.0f);
    EXPECT_EQ(packet.accelerometerX, 1);
    EXPECT_EQ(packet.timestampOffset, 8);
}

}  // namespace
}  // namespace ostrelle
