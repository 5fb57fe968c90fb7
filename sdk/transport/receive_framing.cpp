/*
 * Turns a connection's byte stream into messages, however the chunks happen to cut it. process
 * appends a chunk, then tries the front of the buffer as a sensor-quality message, a command
 * response and a data frame, in that order, until the buffer is empty or takeDataFrame needs more
 * bytes. Responses go out on the event bus, packets through deliver. Bytes that fit nothing are
 * dropped one at a time until a message lines up with the front. The caller must pass the same
 * buffer for each chunk of a run, since it holds the unfinished tail.
 */
#include "transport/receive_framing.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "logging/logger.hpp"
#include "protocols/command_responses.hpp"
#include "protocols/protocol_strova.hpp"
#include "protocols/strova_data_packet.hpp"
#include "records/connection.hpp"
#include "records/connection_table.hpp"
#include "streamers/packet_delivery.hpp"
#include "transport/command_event_handler.hpp"
#include "transport/event_bus.hpp"
#include "transport/protocol_family.hpp"

namespace ostrelle {

namespace {

constexpr std::size_t kSensorQualitySize = 6;
constexpr std::uint8_t kSensorQualityMark[4] = {0x09, 0x9A, 0x03, 0xE1};

// The six bytes are the four-byte mark plus the left and right values. Checking the size first
// keeps the indexes here, and buffer[4] and buffer[5] in process, inside the buffer.
bool startsWithSensorQuality(const ReceiveBuffer& buffer) {
    return buffer.size() >= kSensorQualitySize && buffer[0] == kSensorQualityMark[0] &&
           buffer[1] == kSensorQualityMark[1] && buffer[2] == kSensorQualityMark[2] &&
           buffer[3] == kSensorQualityMark[3];
}

// The two values travel in the first two rawEeg slots, so packetType is what marks the packet as
// sensor quality.
std::shared_ptr<Packet> makeSensorQualityPacket(std::int64_t time, std::uint8_t left, std::uint8_t right) {
    auto packet = std::make_shared<ProtocolStrovaDataPacket>();
    packet->bluetoothTimestamp = time;
    packet->rawEeg[0] = static_cast<float>(left);
    packet->rawEeg[1] = static_cast<float>(right);
    packet->packetType = "sensorQuality";
    return packet;
}

// Copies without removing anything. Here and in dropFront, count must not exceed the buffer's
// size; the callers check that first.
std::vector<std::uint8_t> front(const ReceiveBuffer& buffer, std::size_t count) {
    return {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count)};
}

void dropFront(ReceiveBuffer& buffer, std::size_t count) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

ReceiveFraming::ReceiveFraming(std::shared_ptr<QuorvaneProtocol> protocol) : protocol_(std::move(protocol)) {}

void ReceiveFraming::process(ReceivedChunk chunk, ReceiveBuffer& buffer, Connection& connection) {
    buffer.insert(buffer.end(), chunk.bytes.begin(), chunk.bytes.end());
    while (!buffer.empty()) {
        // This test has to come before takeCommandResponse, because for ProtocolStrova the first
        // three mark bytes also identify a command response. In a Metrics session 09 9A 03 E1 05
        // 07 gives left 5 and right 7; in other sessions the same bytes go on to the checks below.
        if (connection.options.sessionType == SessionType::Metrics && startsWithSensorQuality(buffer)) {
            const std::uint8_t left = buffer[4];
            const std::uint8_t right = buffer[5];
            framingLog_.trace("SensorQuality", fmt::format("SensorQuality: left={} right={}", left, right));
            deliver(makeSensorQualityPacket(chunk.time, left, right), connection);
            dropFront(buffer, kSensorQualitySize);
            continue;
        }
        // True from either method below means the front has changed, so the loop starts over with
        // the first check.
        if (takeCommandResponse(buffer, connection)) continue;
        if (!takeDataFrame(chunk, buffer, connection)) return;
    }
}

bool ReceiveFraming::takeCommandResponse(ReceiveBuffer& buffer, Connection& connection) {
    const std::size_t headerSize = protocol_->getCommandHeaderSize();
    if (buffer.size() < headerSize || !identifyCommandResponse(buffer)) return false;

    framingLog_.trace("Found command response", fmt::format("Found command response, buffer size: {}", buffer.size()));
    const std::vector<std::uint8_t> header = front(buffer, headerSize);
    framingLog_.trace("Command header received", fmt::format("Command header received ({} bytes)", header.size()));
    // The size counts from the first header byte: the response copied and removed below includes
    // its header.
    const std::int32_t size = protocol_->getCommandPacketSize(header);
    framingLog_.trace("getCommandPacketSize() returned", fmt::format("getCommandPacketSize() returned: {}", size));

    if (size > 0 && buffer.size() >= static_cast<std::size_t>(size)) {
        const auto responseSize = static_cast<std::size_t>(size);
        framingLog_.trace("Processing command response of size",
                          fmt::format("Processing command response of size {}", size));
        const std::vector<std::uint8_t> response = front(buffer, responseSize);
        framingLog_.trace("Processing command response (",
                          fmt::format("Processing command response ({} bytes)", response.size()));
        framingLog_.debug("COMMAND packet processed.");
        // An exception from publish must not escape, or the dropFront below would be skipped and
        // the response would stay in the buffer.
        try {
            EventBus::getInstance().publish(commandResponseEventName(connection.deviceId), response);
        } catch (...) {
            framingLog_.debug("Exception during COMMAND_RESPONSE event");
        }
        dropFront(buffer, responseSize);
        framingLog_.trace("After removing command response",
                          fmt::format("After removing command response, buffer size: {}", buffer.size()));
        return true;
    }
    // Only one byte goes, so a message starting at the next byte can still be found.
    if (size == -1) {
        framingLog_.trace("Unrecognized command response; discarding first byte");
        dropFront(buffer, 1);
        return true;
    }
    framingLog_.trace("Command response size mismatch",
                      fmt::format("Command response size mismatch. Expected: {}, Have: {}", size, buffer.size()));
    return false;
}

bool ReceiveFraming::takeDataFrame(const ReceivedChunk& chunk, ReceiveBuffer& buffer, Connection& connection) {
    const std::size_t frameSize = protocol_->getHeaderSize() + protocol_->getPayloadSize();
    // A partial frame stays in the buffer untouched; the next chunk's bytes are appended behind
    // it.
    if (buffer.size() < frameSize) {
        framingLog_.trace("Buffer too small for data packet",
                          fmt::format("Buffer too small for data packet. Need {}, have {}", frameSize, buffer.size()));
        return false;
    }
    if (buffer.front() != protocol_->getDataSyncByte()) {
        framingLog_.trace("Buffer doesn't start with data sync byte, discarding 1 byte");
        dropFront(buffer, 1);
        return true;
    }
    const std::vector<std::uint8_t> frame = front(buffer, frameSize);
    std::shared_ptr<Packet> packet;
    // A sync value can also occur in the middle of a frame. Dropping that one byte instead of
    // frameSize bytes keeps a real frame that begins further in.
    if (!protocol_->parsePacket(frame, packet, connection, chunk)) {
        framingLog_.trace("Failed to process data packet; discarding sync byte");
        dropFront(buffer, 1);
        return true;
    }
    // Parsing may leave interpolated packets pending in the Strova protocol. They are taken after
    // parsePacket and delivered ahead of the packet just decoded, which fixes the order the
    // receivers see.
    if (auto* strova = dynamic_cast<ProtocolStrova*>(protocol_.get())) {
        for (const auto& interpolated : strova->takePendingInterpolatedPackets()) deliver(interpolated, connection);
    }
    deliver(packet, connection);
    dropFront(buffer, frameSize);
    return true;
}

void ReceiveFraming::deliver(const std::shared_ptr<Packet>& packet, Connection& connection) {
    if (packetDelivery_) {
        packetDelivery_(packet, connection);
    } else {
        // To the record's streamers, under the connections table's shared lock.
        deliverPacket(ConnectionTable::instance(), connection.deviceId, packet);
    }
}

bool ReceiveFraming::identifyCommandResponse(const ReceiveBuffer& buffer) const {
    if (buffer.size() < 3) return false;
    const std::uint8_t start[3] = {buffer[0], buffer[1], buffer[2]};
    const std::string name = protocol_->getName();
    // For these families the second byte is free in the first format: F6 2A F1 matches, F6 2A F2
    // goes on to the GAIA check.
    if (answersInDataStream(name)) {
        if (start[0] == 0xF6 && start[2] == 0xF1) {
            framingLog_.trace("Found ESP32 direct command response format");
            return true;
        }
        if (command_responses::isGaiaResponse(start)) {
            framingLog_.trace("Found GAIA vendor command response");
            return true;
        }
        return false;
    }
    if (name == "ProtocolStrova") return start[0] == 0x09 && start[1] == 0x9A && start[2] == 0x03;
    return false;
}

}  // namespace ostrelle
