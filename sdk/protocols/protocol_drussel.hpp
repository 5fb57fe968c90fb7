/*
 * Fixes the frame size and channel counts of one motion family and declares the overrides that
 * MotionProtocol calls while parsing.
 */
#pragma once
// The 76-byte, 6-channel family with motion, heart-beat interval and two contact microphones at 125 Hz.
#include "protocols/motion_protocol.hpp"

namespace ostrelle {

class ProtocolDrussel : public MotionProtocol {
public:
    using MotionProtocol::MotionProtocol;

    // Also the index of the last summed byte: the checksum covers bytes 1 to 74, so a change here
    // must go with the offsets in decodeFields.
    std::size_t getPayloadSize() const override { return 74; }
    std::size_t getLslChannelCount() const override { return 19; }
    std::size_t getEegChannelCount() const override { return 6; }
    std::vector<LslChannelDescription> getLslChannelDescriptions() const override;
    std::string getName() const override { return "ProtocolDrussel"; }
    std::int32_t getCommandPacketSize(std::span<const std::uint8_t> data) const override;

protected:
    std::string familyWord() const override { return "Drussel"; }
    std::string invalidLengthMessage(std::uint8_t received) const override;
    std::shared_ptr<Packet> decodeFields(std::span<const std::uint8_t> frame, std::uint8_t checksum) const override;
};

}  // namespace ostrelle
