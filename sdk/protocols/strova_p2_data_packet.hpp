#pragma once
// The main model's metrics packet: one per reassembled 128-byte frame, carrying the focus metric
// (bytes 120-123, little-endian IEEE-754 single precision). Never changed after construction.
#include <array>
#include <cstdint>

#include "logging/time_text.hpp"
#include "protocols/packet.hpp"

namespace ostrelle {

class ProtocolStrovaP2DataPacket : public Packet {
public:
    static constexpr std::size_t kFrameSize = 128;
    static constexpr std::size_t kFocusOffset = 120;

    // Both times are set to madeAt, the system clock when the packet is made unless given.
    explicit ProtocolStrovaP2DataPacket(std::array<std::uint8_t, kFrameSize> frame,
                                        std::int64_t madeAt = currentTimeTicks());

    // The focus with NaN and infinity read as 0.
    float focus() const;
    const std::array<std::uint8_t, kFrameSize>& frameBytes() const { return frameBytes_; }

    std::string getCSVHeader(const Connection& connection) const override;
    std::string buildCSVRow(const Connection& connection) const override;
    std::vector<float> toLSL() const override;
    void writeFields(FieldSink& sink) const override;
    // Metrics packets are never synthesised.
    std::vector<std::shared_ptr<Packet>> interpolate(const std::shared_ptr<Packet>& next, std::int64_t previousTime,
                                                     std::int64_t nextTime) const override;

protected:
    std::string fallbackCSVColumns(const Connection& connection) const override;

private:
    std::array<std::uint8_t, kFrameSize> frameBytes_;
};

}  // namespace ostrelle
