/*
 * Connects the connections table to the streamers: delivery finds a device's record and passes the
 * packet to each streamer in its list, while removal picks streamers by exact name.
 */
#include "streamers/packet_delivery.hpp"

#include <exception>

#include "logging/logger.hpp"
#include "streamers/streamer.hpp"

namespace ostrelle {

void forwardPacketToStreamers(const std::shared_ptr<Packet>& packet, Connection& connection) {
    // The local share keeps the list alive for the whole loop.
    const std::shared_ptr<StreamerList> streamers = connection.streamers;
    if (!streamers) return;
    for (const auto& streamer : *streamers) {
        // The try sits inside the loop so that an exception ends only this streamer's turn.
        try {
            if (streamer) streamer->handlePacket(packet);
        } catch (const std::exception& error) {
            logInfo(std::string("Exception in streamer->handlePacket: ") + error.what());
        } catch (...) {
            logInfo("Unknown exception in streamer->handlePacket");
        }
    }
}

bool deliverPacket(ConnectionTable& table, const std::string& deviceId, const std::shared_ptr<Packet>& packet) {
    return table.withRecordShared(deviceId,
                                  [&packet](Connection& connection) { forwardPacketToStreamers(packet, connection); });
}

std::size_t removeStreamers(ConnectionTable& table, const std::string& deviceId, const std::string& name) {
    return table.removeStreamersIf(
        deviceId, [&name](const std::shared_ptr<Streamer>& streamer) { return streamer->name == name; });
}

}  // namespace ostrelle
