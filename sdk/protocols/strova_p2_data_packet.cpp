/*
 * Presents a reassembled metrics frame as a packet whose one measured value is the focus. The
 * bytes are stored as they came and decoded on each call of focus(), which the CSV, LSL and
 * key/value forms all use, so they agree and stay finite.
 */
#include "protocols/strova_p2_data_packet.hpp"

#include <bit>
#include <cstring>

#include "protocols/packet_fields.hpp"

namespace ostrelle {

ProtocolStrovaP2DataPacket::ProtocolStrovaP2DataPacket(std::array<std::uint8_t, kFrameSize> frame, std::int64_t madeAt)
    : frameBytes_(frame) {
    bluetoothTimestamp = madeAt;
    // Starts as the same absolute time as bluetoothTimestamp, not as a distance from a recording
    // start.
    epochTimestamp = madeAt;
    interpolated = false;
}

float ProtocolStrovaP2DataPacket::focus() const {
    // Shifting the bytes together gives the same result on any host byte order: 00 00 80 3F
    // becomes 0x3F800000, which is 1.0.
    const std::uint32_t bits = static_cast<std::uint32_t>(frameBytes_[kFocusOffset]) |
                               static_cast<std::uint32_t>(frameBytes_[kFocusOffset + 1]) << 8 |
                               static_cast<std::uint32_t>(frameBytes_[kFocusOffset + 2]) << 16 |
                               static_cast<std::uint32_t>(frameBytes_[kFocusOffset + 3]) << 24;
    return packet_fields::finiteOrZero(std::bit_cast<float>(bits));
}

std::string ProtocolStrovaP2DataPacket::getCSVHeader(const Connection&) const {
    return "BluetoothTimestamp,EpochTimestamp,Focus";
}

std::string ProtocolStrovaP2DataPacket::buildCSVRow(const Connection&) const {
    using namespace packet_fields;
    RowBuffer row;
    writeTimeColumns(row, *this);
    writeFloat(row, focus());  // focus() is finite, so a NaN reads "0" here
    return fmt::to_string(row);
}

// Covers the single focus column after the two times.
std::string ProtocolStrovaP2DataPacket::fallbackCSVColumns(const Connection&) const { return ",0"; }

std::vector<float> ProtocolStrovaP2DataPacket::toLSL() const { return {focus()}; }

void ProtocolStrovaP2DataPacket::writeFields(FieldSink& sink) const {
    // In ascending key order.
    packet_fields::timestampField(sink, "bluetoothTimestamp", bluetoothTimestamp);
    packet_fields::elapsedTimeField(sink, "epochTimestamp", epochTimestamp);
    sink.floatField("focus", focus());
    sink.textField("packetType", "p2");
}

std::vector<std::shared_ptr<Packet>> ProtocolStrovaP2DataPacket::interpolate(const std::shared_ptr<Packet>&,
                                                                             std::int64_t, std::int64_t) const {
    // The arguments are not looked at, so a null or foreign next is no error here.
    return {};
}

}  // namespace ostrelle
