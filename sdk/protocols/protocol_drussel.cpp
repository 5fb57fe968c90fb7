/*
 * Supplies what the shared motion decoder leaves to this family: the field offsets of its frame,
 * the sizes of command answers, its stream channel list and the text for a wrong length byte.
 * decodeFields relies on parsePacket having checked the frame's size and checksum.
 */
#include "protocols/protocol_drussel.hpp"

#include <cstdio>

#include "protocols/command_responses.hpp"
#include "protocols/drussel_data_packet.hpp"
#include "protocols/little_endian.hpp"
#include "protocols/motion_channels.hpp"

namespace ostrelle {

// The three channels special to this family go between the shared leading ones and the timestamp
// offset, which closes the list.
std::vector<LslChannelDescription> ProtocolDrussel::getLslChannelDescriptions() const {
    auto descriptions = motion_channels::leadingDescriptions();
    descriptions.push_back({"rrInterval", "milliseconds", "HeartRate"});
    descriptions.push_back({"contactMic1", "microvolts", "Audio"});
    descriptions.push_back({"contactMic2", "microvolts", "Audio"});
    descriptions.push_back(motion_channels::timestampOffsetDescription());
    return descriptions;
}

// Only the three two-byte answers with status F1 are sized from the three header bytes the
// receive path hands over; every other start needs five bytes.
std::int32_t ProtocolDrussel::getCommandPacketSize(std::span<const std::uint8_t> data) const {
    // 0 says that the bytes so far do not settle the size, while -1 below marks a start that is
    // neither kind of answer. F6 05 F1 gives 7 at once, but F6 03 F1 gives 0 until five bytes are
    // there.
    if (data.size() < 3) return 0;
    if (data[0] == 0xF6 && data[2] == 0xF1) {
        switch (data[1]) {
            case 0x05: return 7;
            case 0x02: return 9;
            case 0x01: return 3;
            default: break;
        }
    }
    if (data.size() < 5) return 0;
    if (command_responses::isGaiaResponse(data)) return command_responses::gaiaResponseSize(data[3]);
    if (data[0] == 0xF6) return command_responses::twoByteResponseSize(data[1], data[2]);
    return -1;
}

std::string ProtocolDrussel::invalidLengthMessage(std::uint8_t received) const {
    const unsigned expected = getDataLengthByte();
    char text[96];
    // Two values of up to 255 make at most 63 characters, so the buffer holds the whole line.
    std::snprintf(text, sizeof text, "Invalid data length byte. Expected: %u (0x%02X), Got: %u (0x%02X)", expected,
                  expected, static_cast<unsigned>(received), static_cast<unsigned>(received));
    return text;
}

std::shared_ptr<Packet> ProtocolDrussel::decodeFields(std::span<const std::uint8_t> frame,
                                                      std::uint8_t checksum) const {
    using namespace little_endian;
    auto packet = std::make_shared<ProtocolDrusselDataPacket>();
    for (std::size_t channel = 0; channel < packet->rawEeg.size(); ++channel) {
        // Six four-byte floats fill bytes 2 to 25, the last starting at 22, so ref follows at 26.
        // The four-byte fields then run on without gaps up to heartRate at 70.
        packet->rawEeg[channel] = readFloat(frame, 2 + 4 * channel);
    }
    packet->ref = readFloat(frame, 26);
    packet->drl = readFloat(frame, 30);
    packet->contactMicrophoneCh1 = readFloat(frame, 34);
    packet->contactMicrophoneCh2 = readFloat(frame, 38);
    packet->timestampOffset = readI32(frame, 42);
    packet->accelerometerX = readI32(frame, 46);
    packet->accelerometerY = readI32(frame, 50);
    packet->accelerometerZ = readI32(frame, 54);
    packet->gyroscopeX = readI32(frame, 58);
    packet->gyroscopeY = readI32(frame, 62);
    packet->gyroscopeZ = readI32(frame, 66);
    packet->heartRate = readFloat(frame, 70);
    // A single byte, the last one before the checksum at index 75.
    packet->eventMarker = frame[74];
    packet->checksum = checksum;
    return packet;
}

}  // namespace ostrelle
