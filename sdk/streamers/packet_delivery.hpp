#pragma once
// Hands one packet to every streamer of a connection. The caller holds the connections table's
// lock in shared mode, so the list cannot change during the delivery.
#include <memory>

#include "device_api/connection.hpp"
#include "protocols/packet.hpp"

namespace ostrelle {

// Calls handlePacket on each streamer in list order; whatever one streamer throws is logged and
// the next still runs.
void forwardPacketToStreamers(const std::shared_ptr<Packet>& packet, Connection& connection);

}  // namespace ostrelle
