/*
 * Feeds encoded Strova frames through ProtocolStrova::parsePacket and checks the packets, log
 * lines and signal quality callbacks that come out. The fixture gives a test its own decoder and
 * connection and a clock that moves only when the test changes it. Arrival time travels with the
 * received chunk while signal quality timing follows that clock, so the two can be moved
 * independently. The order of frames matters, because counts, timestamps, gap filling and the DC
 * filter build on the frames decoded before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <array>
#include <atomic>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame_encoders.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "protocols/protocol_strova.hpp"
#include "records/connection.hpp"
#include "records/received_chunk.hpp"

namespace ostrelle {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int64_t kArrival = 17'000'000'000'000'000;
// Times are in 100-ns ticks, so 10,000 of them make one millisecond.
constexpr std::int64_t kMillisecond = 10'000;
const char* const kDeviceId = "00:11:22:33:44:55";

Bytes frameWithCounter(std::uint8_t counter, float channelValue = 1000.0f) {
    ostrelle_test::StrovaFrameFields fields;
    fields.counter = counter;
    fields.ref = 100.0f;
    fields.drl = 110.0f;
    fields.eeg.fill(channelValue);
    return ostrelle_test::encodeStrovaFrame(fields);
}

class StrovaDecoding : public ::testing::Test {
protected:
    // The log capture and the recorded callbacks outlive a single test, so both are emptied here;
    // otherwise a test would count lines and messages left by the one before.
    void SetUp() override {
        log_.clear();
        ostrelle_test::RecordedCallbacks::instance().clear();
    }

    // Runs one frame through the fixture's decoder and expects it to be accepted. A refusal is
    // reported but does not stop the test, and the result is then null, so this is for valid
    // frames only. With the default time, successive frames share one arrival time and differ in
    // their counter alone.
    std::shared_ptr<ProtocolStrovaDataPacket> decode(const Bytes& frame, std::int64_t time = kArrival) {
        std::shared_ptr<Packet> packet;
        EXPECT_TRUE(protocol_.parsePacket(frame, packet, connection_, ReceivedChunk{time, {}}));
        return std::dynamic_pointer_cast<ProtocolStrovaDataPacket>(packet);
    }
    // Collects the quality texts sent since the test began, not just since the last call, so tests
    // compare growing totals. It also checks that every message names the fixture's device.
    std::vector<std::string> qualityMessages() const {
        std::vector<std::string> texts;
        for (const auto& call : ostrelle_test::RecordedCallbacks::instance().callsTo("on_signal_quality_update")) {
            EXPECT_EQ(call.deviceId, kDeviceId);
            texts.push_back(call.text);
        }
        return texts;
    }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    std::int64_t now_ = 5'000'000'000;
    // The clock reads now_ at the moment it is called, so adding ticks to now_ takes effect at the
    // next decoded frame.
    ProtocolStrova protocol_{[this] { return now_; }};
    Connection connection_{ConnectionStatus::Connected, kDeviceId, ConnectOptions{}};
};

TEST_F(StrovaDecoding, FrameFieldsRoundTripWithScaledChannels) {
    ostrelle_test::StrovaFrameFields fields;
    fields.counter = 42;
    fields.ref = 1234.5f;
    fields.drl = -0.75f;
    for (std::size_t i = 0; i < 12; ++i) fields.eeg[i] = 1000.0f * static_cast<float>(i + 1);
    fields.featureStatus = 0x5A;
    const Bytes frame = ostrelle_test::encodeStrovaFrame(fields);

    const auto packet = decode(frame);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->eventId, 0xEF);
    EXPECT_EQ(packet->counter, 42);
    EXPECT_EQ(packet->ref, 1234.5f);
    EXPECT_EQ(packet->drl, -0.75f);
    EXPECT_EQ(packet->rawEeg[0], 23.842f);
    // Exact float equality holds only if the decoder scales with this same single-precision
    // multiplication; a detour through double could differ in the last bit.
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(packet->rawEeg[i], fields.eeg[i] * 0.023842f);
    EXPECT_EQ(packet->featureStatus, 0x5A);
    // The checksum is sent low byte first: byte 61 is the low half and byte 62 the high half.
    EXPECT_EQ(packet->checksum, frame[61] | frame[62] << 8);
    EXPECT_EQ(packet->bluetoothTimestamp, kArrival);
    EXPECT_EQ(packet->epochTimestamp, 0);
    EXPECT_EQ(packet->lslCumulativeCounter, 0);
    EXPECT_EQ(packet->csvCumulativeCounter, 0);
    EXPECT_TRUE(packet->packetType.empty());
    EXPECT_EQ(connection_.firstHardwareCounter(), std::optional<std::uint8_t>(42));

    // A second frame must not replace the remembered counter, which stays at the first one
    // offered.
    decode(frameWithCounter(43));
    EXPECT_EQ(connection_.firstHardwareCounter(), std::optional<std::uint8_t>(42));
}

TEST_F(StrovaDecoding, RefusedFramesAreTracedAndLeaveTheStateAlone) {
    const std::vector<std::pair<std::function<void(Bytes&)>, std::string>> refusals{
        {[](Bytes& f) { f.pop_back(); }, "Strova: Invalid packet size"},
        {[](Bytes& f) { f.push_back(0); }, "Strova: Invalid packet size"},
        {[](Bytes& f) {
             f[0] = 0xAB;
             // The checksum is recomputed after the change, so the altered header byte is the one
             // thing wrong with the frame and the expected message cannot come from a checksum
             // mismatch.
             ostrelle_test::setStrovaChecksum(f);
         },
         "Strova: Invalid sync byte"},
        {[](Bytes& f) {
             f[1] = 0xEE;
             ostrelle_test::setStrovaChecksum(f);
         },
         "Strova: Invalid event id"},
        {[](Bytes& f) {
             f[2] = 59;
             ostrelle_test::setStrovaChecksum(f);
         },
         "Strova: Invalid data length"},
        {[](Bytes& f) { f[20] ^= 0x01; }, "Strova: Checksum mismatch"},
        {[](Bytes& f) { f[62] ^= 0x01; }, "Strova: Checksum mismatch"},
    };
    // Gives the decoder a previous packet, so the check after the loop can tell whether a refused
    // frame changed the counts or the time line.
    decode(frameWithCounter(10));
    std::set<std::string> logged;
    for (const auto& [spoil, message] : refusals) {
        SCOPED_TRACE(message);
        log_.clear();
        // Counter 200 is far from 10: had a refused frame been taken as the previous packet, the
        // step to the final counter 11 would no longer be 1.
        Bytes frame = frameWithCounter(200);
        spoil(frame);
        std::shared_ptr<Packet> packet;
        EXPECT_FALSE(protocol_.parsePacket(frame, packet, connection_, ReceivedChunk{kArrival, {}}));
        EXPECT_EQ(packet, nullptr);
        const auto lines = log_.lines();
        // The same refusal again within a second is held back and counted, not logged.
        if (!logged.insert(message).second) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, LogLevel::TRACE);
        EXPECT_EQ(lines[0].message, message);
    }
    // The frame arrives 999 ms later, yet its timestamp moves by 2 ms, because one counter step
    // from 10 to 11 is worth 2 ms whatever the arrival time says.
    const auto next = decode(frameWithCounter(11), kArrival + 999 * kMillisecond);
    EXPECT_EQ(next->lslCumulativeCounter, 1);
    EXPECT_EQ(next->bluetoothTimestamp, kArrival + 2 * kMillisecond);
    EXPECT_EQ(connection_.firstHardwareCounter(), std::optional<std::uint8_t>(10));
}

// A frame decoded before the recording began may reach the recording's file after the start; it
// carries no recording count of its own, so the file does not keep it and no count repeats.
TEST_F(StrovaDecoding, OnlyFramesDecodedWhileRecordingBelongToTheRecording) {
    const auto before = decode(frameWithCounter(10));
    EXPECT_FALSE(before->belongsToRecording());
    connection_.status = ConnectionStatus::Recording;
    const auto first = decode(frameWithCounter(11), kArrival + 2 * kMillisecond);
    const auto second = decode(frameWithCounter(12), kArrival + 4 * kMillisecond);
    EXPECT_TRUE(first->belongsToRecording());
    EXPECT_TRUE(second->belongsToRecording());
    // The earlier frame and the first recorded one both show count 0, so the count alone cannot
    // tell them apart; belongsToRecording is what separates them.
    EXPECT_EQ(before->csvCumulativeCounter, 0);
    EXPECT_EQ(first->csvCumulativeCounter, 0);
    EXPECT_EQ(second->csvCumulativeCounter, 1);
}

// Arrival times are deliberately uneven here: 100 ms late for counter 11, then 3 ticks after the
// first frame for counter 13. The results still follow the counter at 2 ms a step, so 10, 11 and
// 13 land at 0, 2 and 6 ms with counts 0, 1 and 3.
TEST_F(StrovaDecoding, CountersAndTimesFollowTheHardwareCounter) {
    const auto first = decode(frameWithCounter(10));
    const auto second = decode(frameWithCounter(11), kArrival + 100 * kMillisecond);
    EXPECT_TRUE(protocol_.takePendingInterpolatedPackets().empty());
    const auto third = decode(frameWithCounter(13), kArrival + 3);
    EXPECT_EQ(first->lslCumulativeCounter, 0);
    EXPECT_EQ(second->lslCumulativeCounter, 1);
    EXPECT_EQ(third->lslCumulativeCounter, 3);
    EXPECT_EQ(first->bluetoothTimestamp, kArrival);
    EXPECT_EQ(second->bluetoothTimestamp, kArrival + 2 * kMillisecond);
    EXPECT_EQ(third->bluetoothTimestamp, kArrival + 6 * kMillisecond);

    // Counter 12 is missing between 11 and 13, so one packet is filled in with count 2 at 4 ms,
    // halfway between its neighbours. Taking the pending packets also empties the store, as the
    // last check shows.
    const auto gap = protocol_.takePendingInterpolatedPackets();
    ASSERT_EQ(gap.size(), 1u);
    const auto& filled = dynamic_cast<const ProtocolStrovaDataPacket&>(*gap[0]);
    EXPECT_TRUE(filled.interpolated);
    EXPECT_EQ(filled.counter, 12);
    EXPECT_EQ(filled.lslCumulativeCounter, 2);
    EXPECT_EQ(filled.bluetoothTimestamp, kArrival + 4 * kMillisecond);
    EXPECT_TRUE(protocol_.takePendingInterpolatedPackets().empty());
}

// Steps are taken modulo 256, so 255 to 0 is one step of 2 ms and leaves no gap. A repeated
// counter is zero steps: count and timestamp stay as they were, and nothing is interpolated,
// rather than a full round of 256 being assumed.
TEST_F(StrovaDecoding, CounterWrapIsOneStepAndARepeatedCounterIsADuplicate) {
    decode(frameWithCounter(255));
    const auto wrapped = decode(frameWithCounter(0));
    EXPECT_EQ(wrapped->lslCumulativeCounter, 1);
    EXPECT_EQ(wrapped->bluetoothTimestamp, kArrival + 2 * kMillisecond);

    const auto repeated = decode(frameWithCounter(0));
    EXPECT_EQ(repeated->lslCumulativeCounter, 1);
    EXPECT_EQ(repeated->bluetoothTimestamp, wrapped->bluetoothTimestamp);
    EXPECT_TRUE(protocol_.takePendingInterpolatedPackets().empty());
}

TEST_F(StrovaDecoding, InterpolationCanBeSwitchedOff) {
    connection_.options.enableInterpolation = false;
    decode(frameWithCounter(1));
    // Going from 1 to 9 skips seven counters, which would leave packets pending if the option were
    // on.
    decode(frameWithCounter(9));
    EXPECT_TRUE(protocol_.takePendingInterpolatedPackets().empty());
}

TEST_F(StrovaDecoding, TheRecordingCounterRestartsForEveryRecording) {
    EXPECT_EQ(decode(frameWithCounter(1))->csvCumulativeCounter, 0);
    EXPECT_EQ(decode(frameWithCounter(2))->csvCumulativeCounter, 0);

    connection_.status = ConnectionStatus::Recording;
    const auto firstRecorded = decode(frameWithCounter(3));
    EXPECT_EQ(firstRecorded->csvCumulativeCounter, 0);
    // The first recorded frame sets the start to its own timestamp, not its arrival: counter 3 is
    // two steps after counter 1, hence 4 ms. Epoch timestamps are measured from there, so this
    // frame has 0.
    EXPECT_EQ(connection_.recordingStart.load(), kArrival + 4 * kMillisecond);
    EXPECT_EQ(firstRecorded->epochTimestamp, 0);
    EXPECT_EQ(decode(frameWithCounter(4))->csvCumulativeCounter, 1);
    // Counters 5 and 6 are missing, so the recording count goes from 1 to 4, and the time is four
    // steps after the recording start, 8 ms. The two filled packets take counts 2 and 3 at 4 and 6
    // ms.
    const auto afterGap = decode(frameWithCounter(7));
    EXPECT_EQ(afterGap->csvCumulativeCounter, 4);
    EXPECT_EQ(afterGap->epochTimestamp, 8 * kMillisecond);
    const auto gap = protocol_.takePendingInterpolatedPackets();
    ASSERT_EQ(gap.size(), 2u);
    EXPECT_EQ(dynamic_cast<ProtocolStrovaDataPacket&>(*gap[0]).csvCumulativeCounter, 2);
    EXPECT_EQ(gap[0]->epochTimestamp, 4 * kMillisecond);
    EXPECT_EQ(gap[1]->epochTimestamp, 6 * kMillisecond);

    // One frame decoded outside recording is enough to restart the count for the next recording.
    connection_.status = ConnectionStatus::Stopped;
    EXPECT_EQ(decode(frameWithCounter(8))->csvCumulativeCounter, 0);
    connection_.status = ConnectionStatus::Recording;
    EXPECT_EQ(decode(frameWithCounter(9))->csvCumulativeCounter, 0);
    EXPECT_EQ(decode(frameWithCounter(10))->csvCumulativeCounter, 1);
    // An explicit clear restarts the count as well, even though the status stays Recording
    // throughout.
    protocol_.clearRecordingCounter();
    EXPECT_EQ(decode(frameWithCounter(11))->csvCumulativeCounter, 0);
}

// One thread clears the recording counter in a tight loop while this one decodes, so a clear can
// fall at any point of a decode.
TEST_F(StrovaDecoding, ClearingTheRecordingCounterFromAnotherThreadIsSafe) {
    connection_.status = ConnectionStatus::Recording;
    std::atomic<bool> decoding{true};
    std::thread clearer([&] {
        while (decoding.load()) protocol_.clearRecordingCounter();
    });
    std::int32_t largest = 0;
    for (int i = 0; i < 3000; ++i) {
        largest = std::max(largest, decode(frameWithCounter(static_cast<std::uint8_t>(i)))->csvCumulativeCounter);
    }
    // The flag must drop before the join, as the clearing loop has no other way to end.
    decoding = false;
    clearer.join();
    // Without any clear, 3000 consecutive frames would count from 0 to 2999, so a clear landing in
    // mid-decode must not push a count beyond that range.
    EXPECT_LT(largest, 3000);
    protocol_.clearRecordingCounter();
    // The loop ended at counter 2999 modulo 256, which is 183, so 0 is a jump of 73 steps. The
    // count is still 0, because the first frame after a clear starts afresh whatever its distance.
    EXPECT_EQ(decode(frameWithCounter(0))->csvCumulativeCounter, 0);
}

TEST_F(StrovaDecoding, SignalQualityIsSentOnceASecondOfDecodingTimeHasPassed) {
    decode(frameWithCounter(1));
    EXPECT_TRUE(qualityMessages().empty());
    // One tick short of a second. The frame's arrival lies 60 seconds ahead, which shows that
    // arrival time does not trigger the message.
    now_ += 9'999'999;
    decode(frameWithCounter(2), kArrival + 60 * 10'000'000LL);
    EXPECT_TRUE(qualityMessages().empty());
    now_ += 1;
    decode(frameWithCounter(3));
    const auto messages = qualityMessages();
    ASSERT_EQ(messages.size(), 1u);
    // Keys come out in the sorted order of the JSON object, where ch10 precedes ch1Quality because
    // the digit 0 sorts before the letter Q. Twelve channels plus ref and drl give 14 entries.
    EXPECT_EQ(messages[0], R"({"ch10Quality":"best","ch11Quality":"best","ch12Quality":"best","ch1Quality":"best",)"
                           R"("ch2Quality":"best","ch3Quality":"best","ch4Quality":"best","ch5Quality":"best",)"
                           R"("ch6Quality":"best","ch7Quality":"best","ch8Quality":"best","ch9Quality":"best",)"
                           R"("drlQuality":"best","refQuality":"best"})");
    EXPECT_EQ(nlohmann::json::parse(messages[0]).size(), 14u);

    // The interval starts again at the last message: half a second later nothing is sent, and the
    // second half brings the next one.
    now_ += 5'000'000;
    decode(frameWithCounter(4));
    EXPECT_EQ(qualityMessages().size(), 1u);
    now_ += 5'000'000;
    decode(frameWithCounter(5));
    EXPECT_EQ(qualityMessages().size(), 2u);
}

TEST_F(StrovaDecoding, TheSignalQualityMessageRatesEachElectrodeUnderItsOwnKey) {
    // Raw channel swings whose scaled peak-to-peak falls in each rating band; unscaled, all
    // four would be far above the worst limit.
    std::array<float, 12> swing{};
    swing[0] = 1000.0f;   // 23.8 scaled: best
    swing[1] = 5000.0f;   // 119.2: good
    swing[2] = 10000.0f;  // 238.4: acceptable
    swing[3] = 20000.0f;  // 476.8: bad
    // Channel 10 comes first in the sorted text but has index 9, so a rating placed by key order
    // instead of channel number would show up here.
    swing[9] = 5000.0f;   // ch10: good
    const auto frame = [&](std::uint8_t counter, bool high) {
        ostrelle_test::StrovaFrameFields fields;
        fields.counter = counter;
        fields.ref = 500.0f;
        fields.drl = 100.0f;  // mean distance 400: good
        if (high) fields.eeg = swing;
        return ostrelle_test::encodeStrovaFrame(fields);
    };
    // Swings are peak to peak, so one high frame between two ordinary ones is enough. The third
    // frame comes a full second of clock time later and makes the decoder send the ratings.
    decode(frame(1, false));
    decode(frame(2, true));
    now_ += 10'000'000;
    decode(frame(3, false));
    ASSERT_EQ(qualityMessages(),
              std::vector<std::string>{
                  R"({"ch10Quality":"good","ch11Quality":"best","ch12Quality":"best","ch1Quality":"best",)"
                  R"("ch2Quality":"good","ch3Quality":"acceptable","ch4Quality":"bad","ch5Quality":"best",)"
                  R"("ch6Quality":"best","ch7Quality":"best","ch8Quality":"best","ch9Quality":"best",)"
                  R"("drlQuality":"good","refQuality":"good"})"});
}

TEST_F(StrovaDecoding, SignalQualitySeesTheChannelsBeforeTheDcFilter) {
    connection_.options.enableDcOffset = true;
    // A constant channel has no swing; filtered, it decays by about 95% over one second.
    std::shared_ptr<ProtocolStrovaDataPacket> last;
    // The clock moves 2 ms a frame, so the last frame, number 500, is decoded exactly one second
    // after the first and sends the single message expected below.
    for (int i = 0; i <= 500; ++i) {
        last = decode(frameWithCounter(static_cast<std::uint8_t>(i), 10000.0f));
        now_ += 20'000;
    }
    EXPECT_LT(last->rawEeg[0], 0.1f * 10000.0f * 0.023842f);
    const auto messages = qualityMessages();
    ASSERT_EQ(messages.size(), 1u);
    const auto ratings = nlohmann::json::parse(messages[0]);
    for (int channel = 1; channel <= 12; ++channel) {
        // The filtered channel falls from about 238 to near 10, a swing far above the 119.2 that
        // already rates no better than good. A rating of best is therefore possible only on
        // unfiltered values.
        EXPECT_EQ(ratings.at("ch" + std::to_string(channel) + "Quality"), "best") << channel;
    }
    EXPECT_EQ(ratings.at("refQuality"), "best");
}

TEST_F(StrovaDecoding, AFailureAfterTheChecksIsLoggedAndRefusesTheFrame) {
    bool clockFails = true;
    ProtocolStrova failing{[&] {
        if (clockFails) throw std::runtime_error("clock unavailable");
        return now_;
    }};
    // A packet is put in beforehand to show that a failed call leaves the caller's pointer as it
    // was instead of clearing or replacing it.
    auto kept = std::make_shared<ProtocolStrovaDataPacket>();
    std::shared_ptr<Packet> packet = kept;
    EXPECT_FALSE(failing.parsePacket(frameWithCounter(7), packet, connection_, ReceivedChunk{kArrival, {}}));
    EXPECT_EQ(packet, kept);
    const auto lines = log_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::INFO);
    EXPECT_EQ(lines[0].message, "Exception parsing packet");

    // The refused frame did not become the previous packet: the next one starts the time line.
    clockFails = false;
    // Counter 9 would be two steps after a kept 7, giving count 2 and a filled-in 8. Count 0, the
    // frame's own arrival time and no pending packets show that 7 was not kept.
    ASSERT_TRUE(failing.parsePacket(frameWithCounter(9), packet, connection_, ReceivedChunk{kArrival + 5, {}}));
    const auto& first = dynamic_cast<const ProtocolStrovaDataPacket&>(*packet);
    EXPECT_EQ(first.lslCumulativeCounter, 0);
    EXPECT_EQ(first.bluetoothTimestamp, kArrival + 5);
    EXPECT_TRUE(failing.takePendingInterpolatedPackets().empty());
}

// The expected values fit a filter whose output is kA times the sum of its previous output and the
// change in input, starting from zero. A constant input gives kA times the value, then kA squared
// times it, fading further with each frame.
TEST_F(StrovaDecoding, TheDcFilterRemovesAConstantOffset) {
    connection_.options.enableDcOffset = true;
    constexpr double kA = 0.9937560466090253;
    const float scaled = 1000.0f * 0.023842f;
    const auto first = decode(frameWithCounter(1));
    EXPECT_EQ(first->rawEeg[0], static_cast<float>(kA * scaled));
    EXPECT_EQ(first->ref, static_cast<float>(kA * 100.0));
    EXPECT_EQ(first->drl, static_cast<float>(kA * 110.0));
    const auto second = decode(frameWithCounter(2));
    EXPECT_EQ(second->rawEeg[11], static_cast<float>(kA * kA * scaled));
    float last = second->rawEeg[0];
    // After 99 frames the factor is kA to the power 99, about 0.54, hence the bound of 0.6.
    for (std::uint8_t counter = 3; counter < 100; ++counter) last = decode(frameWithCounter(counter))->rawEeg[0];
    EXPECT_LT(last, 0.6f * scaled);
    EXPECT_GT(last, 0.0f);
}

TEST_F(StrovaDecoding, ANonFiniteSampleDoesNotSpoilTheDcFilter) {
    connection_.options.enableDcOffset = true;
    // The second decoder gets the same frames except the spoiled one. If the NaN left the filter
    // state alone, both produce identical channels for counter 11; had it entered the state, later
    // outputs would be NaN too.
    ProtocolStrova clean{[this] { return now_; }};
    std::shared_ptr<Packet> reference;
    for (std::uint8_t counter = 0; counter < 10; ++counter) {
        ASSERT_TRUE(clean.parsePacket(frameWithCounter(counter), reference, connection_, ReceivedChunk{}));
        decode(frameWithCounter(counter));
    }
    const auto spoiled = decode(frameWithCounter(10, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(std::isnan(spoiled->rawEeg[0]));  // written as 0.0 in every output form
    const auto next = decode(frameWithCounter(11));
    ASSERT_TRUE(clean.parsePacket(frameWithCounter(11), reference, connection_, ReceivedChunk{}));
    EXPECT_TRUE(std::isfinite(next->rawEeg[0]));
    EXPECT_EQ(next->rawEeg, dynamic_cast<ProtocolStrovaDataPacket&>(*reference).rawEeg);
}

// Frames for two decoders with very different channel values are interleaved, and a third decoder
// fed the same input as the fixture's serves as reference. Filter state shared between decoders
// would make the outputs drift apart.
TEST_F(StrovaDecoding, EachDecoderKeepsItsOwnDcFilter) {
    connection_.options.enableDcOffset = true;
    ProtocolStrova alone{[this] { return now_; }};
    ProtocolStrova other{[this] { return now_; }};
    Connection otherConnection{ConnectionStatus::Connected, "AA:BB:CC:DD:EE:FF", connection_.options};
    std::shared_ptr<Packet> unused;
    for (std::uint8_t counter = 0; counter < 20; ++counter) {
        const auto mine = decode(frameWithCounter(counter, 1000.0f));
        ASSERT_TRUE(other.parsePacket(frameWithCounter(counter, -5000.0f), unused, otherConnection, ReceivedChunk{}));
        std::shared_ptr<Packet> reference;
        ASSERT_TRUE(alone.parsePacket(frameWithCounter(counter, 1000.0f), reference, connection_, ReceivedChunk{}));
        EXPECT_EQ(mine->rawEeg, dynamic_cast<ProtocolStrovaDataPacket&>(*reference).rawEeg);
    }
    const auto before = protocol_.dcOffsetFilter().state()[0].previousOutput;
    // Constructing another decoder must neither reset the existing filter state nor inherit it:
    // the new one starts from 0.0.
    ProtocolStrova freshDecoder;
    EXPECT_EQ(protocol_.dcOffsetFilter().state()[0].previousOutput, before);
    EXPECT_EQ(freshDecoder.dcOffsetFilter().state()[0].previousOutput, 0.0);
}

}  // namespace
}  // namespace ostrelle
