/*
 * Rates electrode contact over a window of packets. Counting and accumulating feed the shared
 * window statistics: railing counters, per-channel extremes and the ref and DRL series. Evaluation
 * reads them without clearing, so a new window starts only with resetQualityStats. The ref/DRL
 * pair is rated first, because a bad pair makes every channel bad. There is no lock here, so calls
 * from several threads need one outside.
 */
#include "protocols/signal_quality.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace ostrelle {
namespace {

constexpr float kLargestFloat = std::numeric_limits<float>::max();
// A quarter of the values at a limit is enough for a bad rating: 25 of 100 gives 0.25 and fails.
constexpr float kRailedShare = 0.25f;

bool isRailedElectrode(float value) { return value >= 4095.0f || value <= 0.0f; }
// The limits are those of a signed 24-bit integer, so the channels must not be scaled yet. NaN
// fails both comparisons and is not counted as railed.
bool isRailedChannel(float value) { return value >= 8388607.0f || value <= -8388608.0f; }

float share(std::uint64_t part, float whole) { return static_cast<float>(part) / whole; }

}  // namespace

std::string_view qualityRatingText(QualityRating rating) {
    switch (rating) {
        case QualityRating::Best: return "best";
        case QualityRating::Good: return "good";
        case QualityRating::Acceptable: return "acceptable";
        case QualityRating::Bad: break;
    }
    return "bad";
}

void SignalQualityMeter::countOutOfRangeSamples(const ProtocolStrovaDataPacket& packet) {
    if (isRailedElectrode(packet.ref)) ++refRailingCount_;
    if (isRailedElectrode(packet.drl)) ++drlRailingCount_;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        if (isRailedChannel(packet.rawEeg[channel])) ++channelRailingCount_[channel];
    }
    // Counts every packet, finite or not, and is the divisor for the channel shares in
    // rateChannel. The ref and DRL shares are divided by the series length instead.
    ++railingPacketCount_;
}

void SignalQualityMeter::accumulateQualityStats(const ProtocolStrovaDataPacket& packet) {
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        const float value = packet.rawEeg[channel];
        // An infinite sample would otherwise stay as an extreme until the next reset.
        if (!std::isfinite(value)) continue;
        if (value < channelMin_[channel]) channelMin_[channel] = value;
        if (value > channelMax_[channel]) channelMax_[channel] = value;
    }
    // Ref and DRL are added independently. If just one of them is finite, the series end up with
    // different lengths, which pairRating answers with Bad.
    if (std::isfinite(packet.ref)) refSeries_.push_back(packet.ref);
    if (std::isfinite(packet.drl)) drlSeries_.push_back(packet.drl);
}

QualityRating SignalQualityMeter::pairRating() const {
    // The series are compared index by index below and their size is a divisor, so unequal or
    // empty ones stop here.
    if (refSeries_.size() != drlSeries_.size() || refSeries_.empty()) return QualityRating::Bad;
    const auto count = static_cast<float>(refSeries_.size());
    if (share(refRailingCount_, count) >= kRailedShare || share(drlRailingCount_, count) >= kRailedShare) {
        return QualityRating::Bad;
    }
    float sum = 0.0f;
    for (std::size_t i = 0; i < refSeries_.size(); ++i) {
        const float difference = std::fabs(refSeries_[i] - drlSeries_[i]);
        // Two huge finite values of opposite sign can still differ by infinity.
        if (!std::isfinite(difference)) return QualityRating::Bad;
        sum += difference;
    }
    const float mean = sum / count;
    // A sum that overflowed to infinity also fails this test. A mean of exactly 1000 is still
    // Acceptable, 600 is Acceptable and 599 is Good.
    if (!(mean <= 1000.0f)) return QualityRating::Bad;
    if (mean >= 600.0f) return QualityRating::Acceptable;
    if (mean >= 300.0f) return QualityRating::Good;
    return QualityRating::Best;
}

QualityRating SignalQualityMeter::rateChannel(std::size_t channel, QualityRating pair) const {
    if (pair == QualityRating::Bad) return QualityRating::Bad;
    const float low = channelMin_[channel];
    const float high = channelMax_[channel];
    // No finite sample in the window: the extremes are still at their reset values.
    if (low > high) return QualityRating::Bad;
    if (!std::isfinite(low) || !std::isfinite(high)) return QualityRating::Bad;
    // The count is zero when packets were accumulated but not counted; the check avoids dividing
    // by it.
    if (railingPacketCount_ > 0 &&
        share(channelRailingCount_[channel], static_cast<float>(railingPacketCount_)) >= kRailedShare) {
        return QualityRating::Bad;
    }
    const float peakToPeak = high - low;
    // The upper limits are inclusive: extremes of -30 and 50 give 80, which is Best, while 81 is
    // Good.
    if (peakToPeak <= 80.0f) return QualityRating::Best;
    if (peakToPeak <= 180.0f) return QualityRating::Good;
    if (peakToPeak <= 280.0f) return QualityRating::Acceptable;
    return QualityRating::Bad;
}

void SignalQualityMeter::evaluateSignalQuality() {
    const QualityRating pair = pairRating();
    refQuality_ = pair;
    drlQuality_ = pair;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        channelQuality_[channel] = rateChannel(channel, pair);
    }
}

void SignalQualityMeter::resetQualityStats() {
    // The extremes start crossed over, so the first finite sample replaces them, and low > high in
    // rateChannel reveals a window without one.
    channelMin_.fill(kLargestFloat);
    channelMax_.fill(-kLargestFloat);
    refSeries_.clear();
    drlSeries_.clear();
    refRailingCount_ = 0;
    drlRailingCount_ = 0;
    channelRailingCount_.fill(0);
    railingPacketCount_ = 0;
}

std::string SignalQualityMeter::ratingsJson() const {
    nlohmann::json message = nlohmann::json::object();
    message["refQuality"] = qualityRatingText(refQuality_);
    message["drlQuality"] = qualityRatingText(drlQuality_);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        // Channel names count from 1. The JSON object sorts its keys as text, which puts
        // "ch10Quality" before "ch1Quality" because '0' sorts before 'Q'.
        message["ch" + std::to_string(channel + 1) + "Quality"] = qualityRatingText(channelQuality_[channel]);
    }
    return message.dump();
}

}  // namespace ostrelle
