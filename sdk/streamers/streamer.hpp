#pragma once
// One sink of a connection's decoded packets. Each sink decides from the connection's status
// whether it takes a packet; handlePacket and flush may be called from different threads, so
// every sink guards its own state.
#include <memory>
#include <string>
#include <vector>

#include "protocols/packet.hpp"
#include "records/connection.hpp"

namespace ostrelle {

class Streamer {
public:
    Streamer(std::string streamerName, std::vector<ConnectionStatus> statuses);
    virtual ~Streamer() = default;
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;

    // packet may be null.
    virtual void handlePacket(const std::shared_ptr<Packet>& packet) = 0;
    virtual void flush() = 0;

    // True when the connection's status is one of acceptedStatuses.
    bool isStatusAccepted(const Connection& connection) const;

    const std::string name;  // the concrete class's name; recording control finds streamers by it
    const std::vector<ConnectionStatus> acceptedStatuses;
};

// The statuses in which a live sink (LSL, packet loss, page batches) takes packets.
std::vector<ConnectionStatus> liveStatuses();

}  // namespace ostrelle
