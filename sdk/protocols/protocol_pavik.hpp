/*
 * Sets the sizes and channel counts of the 12-channel motion family and declares the steps that
 * MotionProtocol leaves to it.
 */
#pragma once
// The 88-byte, 12-channel family with accelerometer and gyroscope at 125 Hz.
#include "protocols/motion_protocol.hpp"

namespace ostrelle {

class ProtocolPavik : public MotionProtocol {
public:
    using MotionProtocol::MotionProtocol;

    // The checksum loop ends at this index, the event marker's byte, so the value must change
    // together with the offsets in decodeFields.
    std::size_t getPayloadSize() const override { return 86; }
    std::size_t getLslChannelCount() const override { return 22; }
    std::size_t getEegChannelCount() const override { return 12; }
    std::vector<LslChannelDescription> getLslChannelDescriptions() const override;
    std::string getName() const override { return "ProtocolPAVIK"; }
    std::int32_t getCommandPacketSize(std::span<const std::uint8_t> data) const override;

protected:
    std::string familyWord() const override { return "Pavik"; }
    std::string invalidLengthMessage(std::uint8_t received) const override;
    std::shared_ptr<Packet> decodeFields(std::span<const std::uint8_t> frame, std::uint8_t checksum) const override;
};

}  // namespace ostrelle
