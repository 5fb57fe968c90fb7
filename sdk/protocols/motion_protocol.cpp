/*
 * Checks a frame from the outside in, size, sync byte, length byte, then checksum, and only then
 * lets the family's decodeFields read it. The decoded packet takes the chunk's time and the
 * recording clock's stamps before it reaches the caller.
 */
#include "protocols/motion_protocol.hpp"

#include <exception>

#include "logging/logger.hpp"
#include "protocols/command_responses.hpp"
#include "protocols/recording_clock.hpp"
#include "records/connection.hpp"
#include "records/received_chunk.hpp"

namespace ostrelle {

// Adds bytes 1 to getPayloadSize(), leaving out the sync byte and the checksum itself. A sum of
// 0x1234 keeps 0x34 and gives 0xCC; a low byte of 0 gives 256, which the cast turns into 0.
std::uint8_t MotionProtocol::expectedChecksum(std::span<const std::uint8_t> frame) const {
    unsigned sum = 0;
    for (std::size_t i = 1; i <= getPayloadSize(); ++i) sum += frame[i];
    return static_cast<std::uint8_t>(256u - (sum & 0xFFu));
}

bool MotionProtocol::parsePacket(std::span<const std::uint8_t> frame, std::shared_ptr<Packet>& packet,
                                 Connection& connection, const ReceivedChunk& chunk) {
    // The size check must stay first, because the reads below index the frame without bounds
    // checks.
    if (frame.size() != getPacketSize()) {
        refusals_.info("Invalid packet size");
        return false;
    }
    if (frame[0] != getDataSyncByte()) {
        refusals_.info("Invalid sync byte.");
        return false;
    }
    if (frame[1] != getDataLengthByte()) {
        refusals_.info(kInvalidLengthKind, invalidLengthMessage(frame[1]));
        return false;
    }
    const std::uint8_t checksum = expectedChecksum(frame);
    if (frame[getPacketSize() - 1] != checksum) {
        refusals_.info("Checksum mismatch");
        return false;
    }
    try {
        auto decoded = decodeFields(frame, checksum);
        decoded->bluetoothTimestamp = chunk.time;
        // One snapshot serves both clock calls, so a status change in between cannot split them.
        const ConnectionStatus status = connection.status.load();
        recording_clock::startRecordingAtPacket(connection, *decoded, status);
        recording_clock::stampEpochTime(connection, *decoded, status);
        // Assigned last, so a refused frame leaves the caller's packet as it was.
        packet = std::move(decoded);
        return true;
    } catch (const std::exception& error) {
        refusals_.info(std::string("Exception parsing packet: ") + error.what());
        return false;
    }
}

std::string MotionProtocol::getCommandType(std::span<const std::uint8_t> data) const {
    return command_responses::responseName(data, familyWord(), refusals_);
}

}  // namespace ostrelle
