#pragma once
// Hands packets to the streamers of a connection, and takes streamers off a record by name: the
// connections table's streamer operations for callers that know what a streamer is.
#include <cstddef>
#include <memory>
#include <string>

#include "protocols/packet.hpp"
#include "records/connection.hpp"
#include "records/connection_table.hpp"

namespace ostrelle {

// Calls handlePacket on each streamer in list order; whatever one streamer throws is logged and
// the next still runs. The caller holds the connections table's lock in shared mode, so the list
// cannot change during the delivery.
void forwardPacketToStreamers(const std::shared_ptr<Packet>& packet, Connection& connection);

// Delivers one packet to the streamers of deviceId's record under the table's shared lock; false
// without a record.
bool deliverPacket(ConnectionTable& table, const std::string& deviceId, const std::shared_ptr<Packet>& packet);

// Removes every streamer of that name from deviceId's record; they are destroyed after the table's
// lock is released. Answers the number removed.
std::size_t removeStreamers(ConnectionTable& table, const std::string& deviceId, const std::string& name);

}  // namespace ostrelle
