#include "transport/listener_factory.hpp"

#include "logging/logger.hpp"
#include "transport/rfcomm_listener.hpp"

namespace ostrelle {

std::unique_ptr<Listener> createListener(std::shared_ptr<QuorvaneProtocol> protocol, ConnectionType type) {
    if (protocol->getName() == "ProtocolStrova" && type == ConnectionType::Ble) {
        logInfo("createListener: creating WindowsMetricListener for Strova");
        logInfo("createListener: the Bluetooth LE listener is not available in this build");
        return nullptr;
    }
    logInfo("createListener: creating WindowsRawListener");
    return std::make_unique<WindowsListener>(std::move(protocol));
}

}  // namespace ostrelle
