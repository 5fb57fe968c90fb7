#include "transport/link_loss.hpp"

#include <exception>

#include "logging/logger.hpp"
#include "records/connection_table.hpp"
#include "records/notifications.hpp"
#include "streamers/packet_delivery.hpp"
#include "streamers/streamer.hpp"

namespace ostrelle {

bool failIfStatusIsOneOf(Connection& connection, std::initializer_list<ConnectionStatus> from) {
    ConnectionStatus status = connection.status.load();
    const auto listed = [&] {
        for (const ConnectionStatus candidate : from) {
            if (candidate == status) return true;
        }
        return false;
    };
    while (listed()) {
        if (connection.status.compare_exchange_weak(status, ConnectionStatus::Failed)) return true;
    }
    return false;
}

void reportLostLink(const std::string& deviceId) {
    sendDeviceStatusInfo(deviceId, "connection lost");
    notifyError("Unexpected error, please detach and try again");
}

void endConnectionAfterLostLink(Connection& connection) {
    ConnectionTable& table = ConnectionTable::instance();
    const std::string& id = connection.deviceId;
    logInfo("The link was lost; ending the connection");
    // Nothing is delivered after the lost link, so what waits in the streamers is all that came: the
    // page's last batch and the recording's queue go out while the status still lets them.
    for (const auto& streamer : table.copyStreamers(id)) {
        if (!streamer) continue;
        try {
            streamer->flush();
        } catch (const std::exception& error) {
            logInfo(std::string("Error flushing streamer: ") + error.what());
        }
    }
    // "stopped" too: a recording being stopped must not come back as "connected".
    const bool ended = failIfStatusIsOneOf(connection, {ConnectionStatus::Connecting, ConnectionStatus::Connected,
                                                        ConnectionStatus::Recording, ConnectionStatus::Stopped});
    // Destroying the CSV streamer writes what it still holds and closes the file.
    if (removeStreamers(table, id, "CSVStreamer") > 0) logInfo("Recording files closed after the lost link");
    if (ended) reportLostLink(id);
}

}  // namespace ostrelle
