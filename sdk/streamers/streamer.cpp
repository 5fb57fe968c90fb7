/*
 * Holds what the sinks share: a fixed name and a list of statuses, against which a connection's
 * current status is checked.
 */
#include "streamers/streamer.hpp"

#include <algorithm>
#include <utility>

namespace ostrelle {

Streamer::Streamer(std::string streamerName, std::vector<ConnectionStatus> statuses)
    : name(std::move(streamerName)), acceptedStatuses(std::move(statuses)) {}

bool Streamer::isStatusAccepted(const Connection& connection) const {
    // Loaded once, so the whole search compares a single status even if it changes meanwhile.
    const ConnectionStatus status = connection.status.load();
    return std::find(acceptedStatuses.begin(), acceptedStatuses.end(), status) != acceptedStatuses.end();
}

std::vector<ConnectionStatus> liveStatuses() {
    return {ConnectionStatus::Connected, ConnectionStatus::Recording, ConnectionStatus::Stopped};
}

}  // namespace ostrelle
