/*
 * Holds the part of a connection's transport that does not depend on the channel: construction,
 * shutdown of battery polling, defaults for the optional characteristic operations, and creation
 * of the command response handler. Commands from the poller and the handler both end in the
 * subclass's sendCommand.
 */
#include "transport/listener.hpp"

#include "logging/logger.hpp"
#include "transport/command_bytes.hpp"
#include "transport/command_event_handler.hpp"

namespace ostrelle {

// framing_ takes the protocol_ member, because protocolShare is empty after the move; this works
// since protocol_ is declared before framing_.
Listener::Listener(std::shared_ptr<QuorvaneProtocol> protocolShare, platform::PlatformTimings timings)
    : protocol_(std::move(protocolShare)),
      timings_(timings),
      framing_(protocol_),
      batteryPoller_([this] { return static_cast<bool>(sendCommand(ESP32_GET_BATTERY_LEVEL_COMMAND)); }, timings_) {}

Listener::~Listener() {
    if (isBatteryPolling()) stopBatteryPolling();
}

bool Listener::writeCharacteristic(const std::string&, const std::vector<std::uint8_t>&) { return false; }

bool Listener::subscribeCharacteristic(const std::string&) { return false; }

std::string Listener::getCharacteristicsJson() { return "[]"; }

void Listener::initializeCommandEventHandler(const std::string& deviceId) {
    if (commandEventHandler_) {
        logInfo("Resetting existing CommandEventHandler");
        commandEventHandler_.reset();
    }
    logInfo("Creating new CommandEventHandler");
    // The lambda holds a plain this pointer; the handler it goes to is owned by this listener.
    auto sendCommandViaEventBus = [this](const std::vector<std::uint8_t>& command) {
        if (!sendCommand(command)) logInfo("Failed to send command via event bus");
    };
    commandEventHandler_ = std::make_unique<CommandEventHandler>(*protocol_, sendCommandViaEventBus, deviceId);
    logInfo("CommandEventHandler successfully initialized");
}

}  // namespace ostrelle
