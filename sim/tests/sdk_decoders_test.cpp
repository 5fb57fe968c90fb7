// The SDK's decoders against a minute of the simulator's frames per family: every frame accepted, no gap;
// with drops switched on, exactly the dropped frames show as gaps. The SDK's quality meter against the
// simulator's contact settings: each setting rates as it says. The SDK's chunk reassembly and metrics packet
// against a minute of the simulator's metrics: the focus it reads is the one the simulator sent.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "frame_checks.hpp"
#include "ostrelle_sim/frame_synthesis.hpp"
#include "ostrelle_sim/signals.hpp"
#include "protocols/drussel_data_packet.hpp"
#include "protocols/pavik_data_packet.hpp"
#include "protocols/protocol_drussel.hpp"
#include "protocols/protocol_pavik.hpp"
#include "protocols/protocol_strova.hpp"
#include "protocols/signal_quality.hpp"
#include "protocols/strova_data_packet.hpp"
#include "protocols/strova_eeg_processor.hpp"
#include "protocols/strova_p2_data_packet.hpp"
#include "raw_channel.hpp"
#include "records/connection.hpp"
#include "records/received_chunk.hpp"

namespace ostrelle::sim::test {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t kAddress = 0x001A7DDA7113;
// Base for the arrival values handed to the decoders; the minute test adds the frame index, so no
// two frames share a value.
constexpr std::int64_t kArrival = 17'000'000'000'000'000;

// One run of the minute test. The frame size is the number of bytes read per frame, so a wrong
// value would cut the stream in the wrong places.
struct MinuteCase {
    Family family;
    std::size_t frameSize;
    // Zero sends every frame; n leaves out each nth produced frame, so 7 loses frames 7, 14, 21
    // and so on.
    std::uint32_t dropEvery;
    friend void PrintTo(const MinuteCase& value, std::ostream* out) {
        *out << familyName(value.family) << (value.dropEvery ? " dropping every " : "")
             << (value.dropEvery ? std::to_string(value.dropEvery) : "");
    }
};

// A minute of raw data as the simulator sends it, cut into frames of the family's size.
std::vector<Bytes> minuteOfFrames(const MinuteCase& param) {
    HeadsetConfig headset = headsetOf(param.family, kAddress);
    headset.faults.dropEvery = param.dropEvery;
    SimulatorFixture sim(configOf(headset));
    // Declared outside the branch so that the command channel stays open while the minute is read.
    std::optional<RawChannel> command;
    if (param.family == Family::Strova) {
        command = sim.rfcomm(kAddress, 1);
        command->send({0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x41, 0x01});
        EXPECT_EQ(command->read(9).size(), 9u);
    }
    auto data = sim.rfcomm(kAddress, headset.effectiveDataChannel());
    // Simulated time must not move before the simulator has registered the channel, so that the
    // minute starts with a reader in place.
    EXPECT_TRUE(sim.simulator.headset(kAddress).waitForDataChannels(1, kBoundedWait));
    const double rate = param.family == Family::Strova ? 500.0 : 125.0;
    const auto produced = static_cast<std::size_t>(60 * rate);
    // Integer division counts the dropped frames. Strova produces 30000 frames, and with 7 it
    // loses 4285 and sends 25715. Pavik produces 7500, and with 50 it loses 150 and sends 7350.
    const std::size_t sent = param.dropEvery ? produced - produced / param.dropEvery : produced;
    sim.advance(60s);
    std::vector<Bytes> frames;
    for (std::size_t i = 0; i < sent; ++i) {
        Bytes frame = data->read(param.frameSize);
        // A short read ends the loop, so a stream that runs dry fails once on the count below
        // instead of trying each remaining read.
        if (frame.size() != param.frameSize) break;
        frames.push_back(std::move(frame));
    }
    EXPECT_EQ(frames.size(), sent);
    return frames;
}

class SdkDecodersOnSimulatedMinute : public ::testing::TestWithParam<MinuteCase> {};

TEST_P(SdkDecodersOnSimulatedMinute, AcceptEveryFrameAndSeeExactlyTheDroppedOnes) {
    const MinuteCase param = GetParam();
    const std::vector<Bytes> frames = minuteOfFrames(param);
    Connection connection{ConnectionStatus::Connected, "00:1A:7D:DA:71:13", ConnectOptions{}};
    // The Strova decoder's clock reads this variable by reference, so it is declared before the
    // protocol and outlives it. It stays at one value for the whole test.
    std::int64_t now = kArrival;
    std::unique_ptr<QuorvaneProtocol> protocol;
    if (param.family == Family::Strova) protocol = std::make_unique<ProtocolStrova>([&now] { return now; });
    else if (param.family == Family::Pavik) protocol = std::make_unique<ProtocolPavik>();
    else protocol = std::make_unique<ProtocolDrussel>();

    const SignalGenerator signals(1);      // the headset's default seed
    std::vector<std::uint64_t> gapsAfter;  // frame numbers (1-based, as produced) after which a gap showed
    std::size_t interpolated = 0;
    // Minus one marks that no frame has been decoded yet, so the first frame is not compared with
    // anything.
    std::int64_t previousStep = -1;
    std::uint64_t number = 0;  // produced frame number of the frame in hand
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ++number;
        // One extra step is enough, because two neighbouring numbers cannot both be multiples of
        // an interval above one. With 7, index 5 is frame 6 and index 6 becomes frame 8.
        if (param.dropEvery && number % param.dropEvery == 0) ++number;  // what the simulator left out
        std::shared_ptr<Packet> packet;
        ASSERT_TRUE(protocol->parsePacket(frames[i], packet, connection,
                                          ReceivedChunk{kArrival + static_cast<std::int64_t>(i), {}}))
            << "frame " << i << " refused";
        // Each branch reduces its family's own counter to a value that grows by one per produced
        // frame, so the gap check below works for all three families.
        std::int64_t step = 0;
        if (auto strova = std::dynamic_pointer_cast<ProtocolStrovaDataPacket>(packet)) {
            step = strova->lslCumulativeCounter;
            // Taken after each frame and summed, so that the total can be compared with the number
            // of gaps at the end.
            interpolated += static_cast<ProtocolStrova&>(*protocol).takePendingInterpolatedPackets().size();
            // The sample index is the zero-based produced number, not the index of the received
            // frame, so it stays right after drops. The factor is the one rate() applies to the
            // raw channels.
            const float expected = signals.sine(number - 1, 0, 500.0, 1000.0) * 0.023842f;
            ASSERT_FLOAT_EQ(strova->rawEeg[0], expected) << "frame " << i;
        } else if (auto pavik = std::dynamic_pointer_cast<ProtocolPavikDataPacket>(packet)) {
            // The offset grows by 8 per frame, the milliseconds between frames at 125 a second, so
            // the division gives a frame count.
            step = pavik->timestampOffset / 8;
        } else if (auto drussel = std::dynamic_pointer_cast<ProtocolDrusselDataPacket>(packet)) {
            step = drussel->timestampOffset / 8;
        } else {
            FAIL() << "no packet of the family";
        }
        // A single lost frame makes the counter jump by two; a larger jump fails. When frame 7 is
        // missing, the frame in hand is number 8 and the gap is noted after frame 6.
        if (previousStep >= 0 && step != previousStep + 1) {
            EXPECT_EQ(step, previousStep + 2) << "frame " << i;
            gapsAfter.push_back(number - 2);
        }
        previousStep = step;
    }
    std::vector<std::uint64_t> expectedGaps;
    // A drop shows only once a later frame arrives, hence the strict comparison. With 50, the last
    // frame received is 7499, so the dropped frame 7500 leaves no gap and 149 are expected. The
    // test for zero in the condition keeps the loop from running forever when nothing is dropped.
    for (std::uint64_t dropped = param.dropEvery; param.dropEvery && dropped < number; dropped += param.dropEvery)
        expectedGaps.push_back(dropped - 1);
    EXPECT_EQ(gapsAfter, expectedGaps);
    if (param.family == Family::Strova) {
        // Each gap is one frame wide, so the Strova decoder must fill it with exactly one
        // interpolated packet.
        EXPECT_EQ(interpolated, expectedGaps.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Families, SdkDecodersOnSimulatedMinute,
                         ::testing::Values(MinuteCase{Family::Strova, 63, 0}, MinuteCase{Family::Pavik, 88, 0},
                                           MinuteCase{Family::Drussel, 76, 0}, MinuteCase{Family::Strova, 63, 7},
                                           MinuteCase{Family::Pavik, 88, 50}, MinuteCase{Family::Drussel, 76, 9}),
                         [](const auto& testInfo) {
                             // Test names within a suite must be unique, and each family appears
                             // twice, so the drop interval is added to the name.
                             return std::string(familyName(testInfo.param.family)) +
                                    (testInfo.param.dropEvery ? "_drop" + std::to_string(testInfo.param.dropEvery)
                                                              : "");
                         });

using Ratings = std::array<QualityRating, 12>;

// Exceptions are given by channel number from 1 to 12, as in the contact keys, and stored one
// lower: {12, Bad} sets index 11.
Ratings channelsAt(QualityRating all, std::initializer_list<std::pair<std::size_t, QualityRating>> except = {}) {
    Ratings ratings;
    ratings.fill(all);
    for (const auto& [channel, rating] : except) ratings[channel - 1] = rating;
    return ratings;
}

struct ContactCase {
    const char* name;
    nlohmann::json contact;  // null: the headset's default signals
    // Expected of both ref and drl; rate() checks that the two agree.
    QualityRating pair;
    Ratings channels;
    friend void PrintTo(const ContactCase& value, std::ostream* out) { *out << value.name; }
};

// The meter's ratings of frames [from, from + count), fed as the decoder feeds it: railing on the values as
// sent, extremes on the scaled channels.
std::pair<QualityRating, Ratings> rate(const std::vector<Bytes>& frames, std::size_t from, std::size_t count) {
    // A new meter per call, so that no window carries statistics over from another. The caller
    // keeps from + count within the frames it has.
    SignalQualityMeter meter;
    for (std::size_t i = from; i < from + count; ++i) {
        ProtocolStrovaDataPacket packet;
        packet.ref = floatAt(frames[i], 4);
        packet.drl = floatAt(frames[i], 8);
        // Twelve four-byte floats follow ref and drl; the last one starts at byte 56 and ends
        // inside the 63-byte frame.
        for (std::size_t c = 0; c < 12; ++c) packet.rawEeg[c] = floatAt(frames[i], 12 + 4 * c);
        // This must run before the scaling, which overwrites the channel values in place.
        meter.countOutOfRangeSamples(packet);
        for (float& value : packet.rawEeg) value *= 0.023842f;
        meter.accumulateQualityStats(packet);
    }
    meter.evaluateSignalQuality();
    Ratings channels;
    for (std::size_t c = 0; c < 12; ++c) channels[c] = meter.channelQuality(c);
    // The pair is returned as one rating, so both halves must match, even where a case sets just
    // one of them, as ref_railed does.
    EXPECT_EQ(meter.refQuality(), meter.drlQuality());
    return {meter.refQuality(), channels};
}

class SdkQualityMeterOnSimulatedContact : public ::testing::TestWithParam<ContactCase> {};

TEST_P(SdkQualityMeterOnSimulatedContact, RatesEveryWindowAsTheSettingSays) {
    const ContactCase& param = GetParam();
    HeadsetConfig headset = headsetOf(Family::Strova, kAddress);
    // Takes the place of the command that minuteOfFrames sends, so this test needs no command
    // channel.
    headset.faults.alreadyStreaming = true;
    SimulatorFixture sim(configOf(headset));
    // The setting is made before time moves, so all 500 frames are produced under it. The default
    // case passes nullptr, which becomes a JSON null and skips the call.
    if (!param.contact.is_null()) {
        const auto answer =
            sim.simulator.control({{"op", "set"}, {"address", formatAddress(kAddress)}, {"contact", param.contact}});
        ASSERT_EQ(answer, nlohmann::json({{"ok", true}}));
    }
    auto data = sim.rfcomm(kAddress, 25);
    ASSERT_TRUE(data && sim.simulator.headset(kAddress).waitForDataChannels(1, kBoundedWait));
    sim.advance(1s);
    std::vector<Bytes> frames;
    for (std::size_t i = 0; i < 500; ++i) frames.push_back(data->read(63));
    // If the stream runs dry, the later reads come back short, so the size of the last frame
    // answers for the whole second.
    ASSERT_EQ(frames.back().size(), 63u);

    // A second of frames, and the shortest windows the decoder can close (two or three frames after a burst).
    const auto whole = rate(frames, 0, frames.size());
    EXPECT_EQ(whole.first, param.pair);
    EXPECT_EQ(whole.second, param.channels);
    for (std::size_t count : {2u, 3u}) {
        // Starts run 0, 7, 14 up to 56 for both lengths, which places short windows at different
        // points of the signal.
        for (std::size_t from = 0; from + count <= 60; from += 7) {
            const auto window = rate(frames, from, count);
            EXPECT_EQ(window.first, param.pair) << count << " frames from " << from;
            EXPECT_EQ(window.second, param.channels) << count << " frames from " << from;
        }
    }
}

using enum QualityRating;
// The cases also fix how settings combine. A key for one channel overrides "channels", and a
// merely good pair leaves the channels at Best, but a railed, NaN or infinite reference takes all
// twelve channels down to Bad.
INSTANTIATE_TEST_SUITE_P(
    Contacts, SdkQualityMeterOnSimulatedContact,
    ::testing::Values(ContactCase{"default", nullptr, Best, channelsAt(Best)},
                      ContactCase{"good", "good", Good, channelsAt(Good)},
                      ContactCase{"acceptable", "acceptable", Acceptable, channelsAt(Acceptable)},
                      ContactCase{"bad", "bad", Bad, channelsAt(Bad)},
                      ContactCase{"pair_good_channels_best", {{"ref_drl", "good"}}, Good, channelsAt(Best)},
                      ContactCase{"pair_best_channels_bad", {{"channels", "bad"}}, Best, channelsAt(Bad)},
                      ContactCase{"per_channel",
                                  {{"channels", "acceptable"}, {"ch1", "best"}, {"ch2", "good"}, {"ch12", "bad"}},
                                  Best,
                                  channelsAt(Acceptable, {{1, Best}, {2, Good}, {12, Bad}})},
                      ContactCase{"ref_railed", {{"ref", "railed"}}, Bad, channelsAt(Bad)},
                      ContactCase{"drl_nan", {{"drl", "nan"}}, Bad, channelsAt(Bad)},
                      ContactCase{"pair_infinite", {{"ref_drl", "infinite"}}, Bad, channelsAt(Bad)},
                      ContactCase{"lost_channels",
                                  {{"ch3", "nan"}, {"ch4", "infinite"}, {"ch5", "railed"}},
                                  Best,
                                  channelsAt(Best, {{3, Bad}, {4, Bad}, {5, Bad}})}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(SdkMetricsOnSimulatedMinute, ReadsTheFocusTheSimulatorSent) {
    const SignalGenerator signals(1);
    constexpr double kRate = 4.0;
    // One processor serves the whole minute, because it holds the unfinished frame between calls
    // and gives a result once the frame is complete.
    StrovaEegProcessor processor;
    std::vector<float> focus;
    for (std::uint64_t index = 0; index < 60 * 4; ++index) {
        for (const Bytes& chunk : wire::eegChunks(focusMetricsFrame(signals, kRate, index), 60)) {
            if (auto frame = processor.process(chunk.data(), static_cast<std::int32_t>(chunk.size())))
                focus.push_back(ProtocolStrovaP2DataPacket(*frame, kArrival).focus());
        }
    }
    // The count comes first: a lost or extra frame would shift the ones after it against their
    // expected times.
    ASSERT_EQ(focus.size(), 240u);
    // Compared exactly, without tolerance, since the value should pass through the packet
    // unchanged. Frame 6 is compared with the focus at 1.5 seconds.
    for (std::size_t index = 0; index < focus.size(); ++index)
        EXPECT_EQ(focus[index], focusAt(signals, static_cast<double>(index) / kRate)) << "frame " << index;
}

}  // namespace
}  // namespace ostrelle::sim::test
