#pragma once
// Electrode contact ratings of the main model, one evaluation per window of frames.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/strova_data_packet.hpp"

namespace ostrelle {

enum class QualityRating : std::uint8_t { Best, Good, Acceptable, Bad };

// "best", "good", "acceptable", "bad".
std::string_view qualityRatingText(QualityRating rating);

class SignalQualityMeter {
public:
    static constexpr std::size_t kChannelCount = ProtocolStrovaDataPacket::kEegChannelCount;

    SignalQualityMeter() { resetQualityStats(); }

    // Counts railed ref, DRL and channel values (unscaled).
    void countOutOfRangeSamples(const ProtocolStrovaDataPacket& packet);
    // Adds the packet's finite scaled channels to the extremes and its finite ref and DRL to the series.
    void accumulateQualityStats(const ProtocolStrovaDataPacket& packet);
    // Rates ref/DRL and every channel from the window's statistics.
    void evaluateSignalQuality();
    // Starts a new window; the ratings stay until the next evaluation.
    void resetQualityStats();

    QualityRating refQuality() const { return refQuality_; }
    QualityRating drlQuality() const { return drlQuality_; }
    QualityRating channelQuality(std::size_t channel) const { return channelQuality_.at(channel); }

    // {"ch10Quality":...,"ch1Quality":...,"drlQuality":...,"refQuality":...}: compact, keys sorted.
    std::string ratingsJson() const;

private:
    QualityRating pairRating() const;
    QualityRating rateChannel(std::size_t channel, QualityRating pair) const;

    std::uint64_t refRailingCount_ = 0;
    std::uint64_t drlRailingCount_ = 0;
    std::array<std::uint64_t, kChannelCount> channelRailingCount_{};
    std::uint64_t railingPacketCount_ = 0;
    std::array<float, kChannelCount> channelMin_{};
    std::array<float, kChannelCount> channelMax_{};
    std::vector<float> refSeries_;
    std::vector<float> drlSeries_;

    QualityRating refQuality_ = QualityRating::Bad;
    QualityRating drlQuality_ = QualityRating::Bad;
    std::array<QualityRating, kChannelCount> channelQuality_{};
};

}  // namespace ostrelle
