#pragma once
// A decoded raw-EEG frame of the main model (or a sensor-quality packet of a metrics session).
#include <array>
#include <cstdint>
#include <string>

#include "protocols/packet.hpp"

namespace ostrelle {

class ProtocolStrovaDataPacket : public Packet {
public:
    static constexpr std::size_t kEegChannelCount = 12;

    std::uint8_t eventId = 0;
    std::uint8_t counter = 0;  // the headset's wrapping frame counter
    float ref = 0.0f;
    float drl = 0.0f;
    std::array<float, kEegChannelCount> rawEeg{};
    std::uint8_t featureStatus = 0;
    std::uint16_t checksum = 0;
    std::int32_t lslCumulativeCounter = 0;  // packets since the decoder started
    std::int32_t csvCumulativeCounter = 0;  // packets since the recording counter restarted
    bool countedForRecording = false;       // decoded while recording, so csvCumulativeCounter counts
    std::string packetType;                 // empty, or "sensorQuality"

    std::string getCSVHeader(const Connection& connection) const override;
    std::string buildCSVRow(const Connection& connection) const override;
    // A frame decoded before the recording began carries no recording count of its own: kept, its
    // row would repeat the count of the first frame decoded while recording.
    bool belongsToRecording() const override { return packetType == "sensorQuality" || countedForRecording; }
    std::vector<float> toLSL() const override;
    void writeFields(FieldSink& sink) const override;
    // Fills the hardware-counter values missing between this packet and next. A repeated
    // counter is a duplicate frame, not a full wrap: nothing is made for it.
    std::vector<std::shared_ptr<Packet>> interpolate(const std::shared_ptr<Packet>& next, std::int64_t previousTime,
                                                     std::int64_t nextTime) const override;

protected:
    std::string fallbackCSVColumns(const Connection& connection) const override;
};

}  // namespace ostrelle
