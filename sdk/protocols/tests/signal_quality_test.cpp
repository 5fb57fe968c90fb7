/*
 * Tests how SignalQualityMeter turns a window of Strova packets into ratings for ref, drl and the
 * EEG channels. Packets go in through feed, evaluateSignalQuality then sets the ratings, and the
 * quality getters return them for comparison as text. resetQualityStats begins a new window
 * between evaluations.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "protocols/signal_quality.hpp"

namespace ostrelle {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

ProtocolStrovaDataPacket sample(float ref, float drl, float channel = 0.0f) {
    ProtocolStrovaDataPacket packet;
    packet.ref = ref;
    packet.drl = drl;
    packet.rawEeg.fill(channel);
    return packet;
}

// Makes both calls that the meter needs for a packet, in one fixed order, so that no test leaves
// one out.
void feed(SignalQualityMeter& meter, const ProtocolStrovaDataPacket& packet) {
    meter.countOutOfRangeSamples(packet);
    meter.accumulateQualityStats(packet);
}

std::string text(QualityRating rating) { return std::string(qualityRatingText(rating)); }

TEST(SignalQuality, ReferencePairIsRatedByTheMeanDistanceOfRefAndDrl) {
    struct Case {
        float meanDistance;
        const char* rating;
    };
    // Below 300 is best, below 600 good, and up to and including 1000 acceptable. For 299.5 the
    // two distances are 199.5 and 399.5. With ref at 2000, drl stays at 899.5 or more, away from
    // 0, which counts as railed.
    for (const Case c : {Case{0.0f, "best"}, Case{299.5f, "best"}, Case{300.0f, "good"}, Case{599.0f, "good"},
                         Case{600.0f, "acceptable"}, Case{1000.0f, "acceptable"}, Case{1000.5f, "bad"}}) {
        SCOPED_TRACE(c.meanDistance);
        SignalQualityMeter meter;
        // Alternate the distance around its mean so the average, not a single value, decides.
        feed(meter, sample(2000.0f, 2000.0f - (c.meanDistance - 100.0f)));
        feed(meter, sample(2000.0f, 2000.0f - (c.meanDistance + 100.0f)));
        meter.evaluateSignalQuality();
        EXPECT_EQ(text(meter.refQuality()), c.rating);
        EXPECT_EQ(text(meter.drlQuality()), c.rating);
    }
}

TEST(SignalQuality, AQuarterOfRailedReferenceSamplesMakesEverythingBad) {
    SignalQualityMeter meter;
    // 125 of 500 is exactly a quarter and gives bad; 124 is 24.8 percent and passes. The mean
    // distance is only 25, so the railed share alone decides.
    for (int i = 0; i < 500; ++i) feed(meter, sample(i < 125 ? 0.0f : 100.0f, 100.0f));
    meter.evaluateSignalQuality();
    EXPECT_EQ(text(meter.refQuality()), "bad");
    EXPECT_EQ(text(meter.drlQuality()), "bad");
    for (std::size_t channel = 0; channel < 12; ++channel) EXPECT_EQ(text(meter.channelQuality(channel)), "bad");

    meter.resetQualityStats();
    for (int i = 0; i < 500; ++i) feed(meter, sample(i < 124 ? 0.0f : 100.0f, 100.0f));
    meter.evaluateSignalQuality();
    EXPECT_EQ(text(meter.refQuality()), "best");  // just under a quarter railed
    EXPECT_EQ(text(meter.channelQuality(0)), "best");
}

TEST(SignalQuality, ChannelsAreRatedByPeakToPeak) {
    struct Case {
        float low;
        float high;
        const char* rating;
    };
    // The rating depends on high minus low: 80 is best, 140 and 180 are good, 280 is still
    // acceptable and 281 is bad.
    for (const Case c :
         {Case{-40.0f, 40.0f, "best"}, Case{-40.0f, 100.0f, "good"}, Case{0.0f, 180.0f, "good"},
          Case{100.0f, 380.0f, "acceptable"}, Case{-300.0f, 20.0f, "bad"}, Case{-100.0f, 181.0f, "bad"}}) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
        SignalQualityMeter meter;
        feed(meter, sample(100.0f, 100.0f, c.low));
        feed(meter, sample(100.0f, 100.0f, c.high));
        // The NaN must leave the range of the two finite samples as it is.
        feed(meter, sample(100.0f, 100.0f, kNan));
        meter.evaluateSignalQuality();
        EXPECT_EQ(text(meter.channelQuality(0)), c.rating);
    }
}

TEST(SignalQuality, AChannelWithoutAFiniteSampleIsBad) {
    SignalQualityMeter meter;
    for (int i = 0; i < 10; ++i) {
        auto packet = sample(100.0f, 100.0f, 5.0f);
        // Only channel 3 lacks finite values; channel 2 stays best, so one dead channel does not
        // pull down another.
        packet.rawEeg[3] = kNan;
        feed(meter, packet);
    }
    meter.evaluateSignalQuality();
    EXPECT_EQ(text(meter.channelQuality(3)), "bad");
    EXPECT_EQ(text(meter.channelQuality(2)), "best");
}

TEST(SignalQuality, RailedChannelsAndMissingReferencesAreBad) {
    SignalQualityMeter railed;
    for (int i = 0; i < 8; ++i) feed(railed, sample(100.0f, 100.0f, i < 2 ? 8388607.0f : 0.0f));
    railed.evaluateSignalQuality();
    EXPECT_EQ(text(railed.channelQuality(0)), "bad");

    SignalQualityMeter unpaired;
    // Without a finite ref and drl pair the channels turn bad too, although their own values are
    // flat.
    feed(unpaired, sample(100.0f, kNan));
    unpaired.evaluateSignalQuality();
    EXPECT_EQ(text(unpaired.refQuality()), "bad");
    EXPECT_EQ(text(unpaired.channelQuality(0)), "bad");

    SignalQualityMeter empty;
    empty.evaluateSignalQuality();
    EXPECT_EQ(text(empty.refQuality()), "bad");
}

TEST(SignalQuality, ResetStartsANewWindowButKeepsTheRatings) {
    SignalQualityMeter meter;
    feed(meter, sample(100.0f, 100.0f, 0.0f));
    feed(meter, sample(100.0f, 100.0f, 1000.0f));
    meter.evaluateSignalQuality();
    EXPECT_EQ(text(meter.channelQuality(0)), "bad");
    meter.resetQualityStats();
    EXPECT_EQ(text(meter.channelQuality(0)), "bad");
    // The new window holds only 1000, a swing of 0. If the old low of 0 had survived the reset,
    // the swing would be 1000 and the rating bad.
    feed(meter, sample(100.0f, 100.0f, 1000.0f));
    meter.evaluateSignalQuality();
    EXPECT_EQ(text(meter.channelQuality(0)), "best");
}

}  // namespace
}  // namespace ostrelle
