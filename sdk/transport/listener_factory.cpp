/*
 * Gives the Bluetooth LE listener only to a protocol named "ProtocolStrova" requested over
 * ConnectionType::Ble; every other pairing, including another family over LE, gets the RFCOMM
 * listener. The protocol must not be null.
 */
#include "transport/listener_factory.hpp"

#include "logging/logger.hpp"
#include "transport/ble_listener.hpp"
#include "transport/rfcomm_listener.hpp"

namespace ostrelle {

std::unique_ptr<Listener> createListener(std::shared_ptr<QuorvaneProtocol> protocol, ConnectionType type) {
    if (protocol->getName() == "ProtocolStrova" && type == ConnectionType::Ble) {
        logInfo("createListener: creating WindowsMetricListener for Strova");
        return std::make_unique<WindowsBLEListener>(std::move(protocol));
    }
    logInfo("createListener: creating WindowsRawListener");
    return std::make_unique<WindowsListener>(std::move(protocol));
}

}  // namespace ostrelle
