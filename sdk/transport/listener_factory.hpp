#pragma once
// Chooses the transport of a connection.
#include <memory>

#include "protocols/quorvane_protocol.hpp"
#include "records/connect_options.hpp"
#include "transport/listener.hpp"

namespace ostrelle {

// The RFCOMM listener for every connection except the main model over Bluetooth LE, for which no
// listener exists yet: that request is refused with a log line and answers null.
std::unique_ptr<Listener> createListener(std::shared_ptr<QuorvaneProtocol> protocol, ConnectionType type);

}  // namespace ostrelle
