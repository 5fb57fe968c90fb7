/*
 * Fixes a recording's zero time from a packet and measures packets against it, both through
 * connection.recordingStart, where 0 means not set yet.
 */
#include "protocols/recording_clock.hpp"

#include "logging/logger.hpp"

namespace ostrelle::recording_clock {

void startRecordingAtPacket(Connection& connection, const Packet& packet, ConnectionStatus status) {
    if (status != ConnectionStatus::Recording || connection.recordingStart.load() != 0) return;
    // Integer division cuts 123'456'789 to 123'450'000, so the starting packet itself gets epoch
    // time 6'789.
    connection.recordingStart.store(packet.bluetoothTimestamp / 10'000 * 10'000);
    logInfo("Recording start time set from first processed packet");
}

void stampEpochTime(const Connection& connection, Packet& packet, ConnectionStatus status) {
    const std::int64_t start = connection.recordingStart.load();
    packet.epochTimestamp = status == ConnectionStatus::Recording && start != 0 ? packet.bluetoothTimestamp - start : 0;
}

}  // namespace ostrelle::recording_clock
