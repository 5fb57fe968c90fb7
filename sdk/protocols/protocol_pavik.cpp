/*
 * Gives the shared motion decoder the layout of the 12-channel frame, along with this family's
 * stream channels and command answer sizes. Frames reach decodeFields only after parsePacket has
 * checked them.
 */
#include "protocols/protocol_pavik.hpp"

#include "protocols/command_responses.hpp"
#include "protocols/little_endian.hpp"
#include "protocols/motion_channels.hpp"
#include "protocols/pavik_data_packet.hpp"

namespace ostrelle {

std::vector<LslChannelDescription> ProtocolPavik::getLslChannelDescriptions() const {
    auto descriptions = motion_channels::leadingDescriptions();
    descriptions.push_back(motion_channels::timestampOffsetDescription());
    return descriptions;
}

// Three bytes are enough to size an F6 answer. The other known kind keeps its length in the fourth
// byte, so with exactly three bytes the result is 0, and an unknown start gives -1.
std::int32_t ProtocolPavik::getCommandPacketSize(std::span<const std::uint8_t> data) const {
    if (data.size() < 3) return 0;
    if (data[0] == 0xF6) return command_responses::twoByteResponseSize(data[1], data[2]);
    if (command_responses::isGaiaResponse(data)) {
        return data.size() == 3 ? 0 : command_responses::gaiaResponseSize(data[3]);
    }
    return -1;
}

std::string ProtocolPavik::invalidLengthMessage(std::uint8_t) const { return "Invalid data length byte."; }

std::shared_ptr<Packet> ProtocolPavik::decodeFields(std::span<const std::uint8_t> frame, std::uint8_t checksum) const {
    using namespace little_endian;
    auto packet = std::make_shared<ProtocolPavikDataPacket>();
    for (std::size_t channel = 0; channel < packet->rawEeg.size(); ++channel) {
        // Twelve four-byte floats fill bytes 2 to 49, the last starting at 46, which puts ref at
        // 50.
        packet->rawEeg[channel] = readFloat(frame, 2 + 4 * channel);
    }
    packet->ref = readFloat(frame, 50);
    packet->drl = readFloat(frame, 54);
    packet->timestampOffset = readI32(frame, 58);
    packet->accelerometerX = readI32(frame, 62);
    packet->accelerometerY = readI32(frame, 66);
    packet->accelerometerZ = readI32(frame, 70);
    packet->gyroscopeX = readI32(frame, 74);
    packet->gyroscopeY = readI32(frame, 78);
    packet->gyroscopeZ = readI32(frame, 82);
    // One byte wide, directly before the checksum at index 87.
    packet->eventMarker = frame[86];
    packet->checksum = checksum;
    return packet;
}

}  // namespace ostrelle
