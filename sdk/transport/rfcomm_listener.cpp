#include "transport/rfcomm_listener.hpp"

#include <exception>

#include "logging/logger.hpp"
#include "records/connection.hpp"
#include "transport/command_event_handler.hpp"
#include "transport/protocol_family.hpp"

namespace ostrelle {

WindowsListener::WindowsListener(std::shared_ptr<QuorvaneProtocol> protocolShare,
                                 std::shared_ptr<platform::BluetoothPlatform> platform)
    : Listener(std::move(protocolShare), platform ? platform->timings() : platform::PlatformTimings{}),
      protocolName_(protocol_->getName()) {
    logInfo("WindowsListener - Constructor executed");
    try {
        client_ = std::make_unique<BluetoothClient>(std::move(platform));
    } catch (const std::exception& error) {
        logInfo(std::string("Failed to init BluetoothClient: ") + error.what());
    }
}

WindowsListener::~WindowsListener() {
    logInfo("WindowsListener destructor called");
    // The poller and the handler's follow-up commands go through this object's sendCommand: both
    // stop while this object is still whole.
    stopBatteryPolling();
    // The handler's follow-up commands go through this object's sendCommand: it unsubscribes (and
    // waits out a delivery in progress) while this object is still whole.
    commandEventHandler_.reset();
    client_.reset();
}

bool WindowsListener::isStreaming() const { return client_ && client_->isStreaming(); }

bool WindowsListener::closeChannels() {
    // Polling a closed channel would only fail every second until the record goes.
    if (isBatteryPolling()) stopBatteryPolling();
    return client_ && client_->closeAllChannels();
}

bool WindowsListener::openDataChannel(const std::string&, Connection& connection, DataCallback callback) {
    if (!client_) return false;
    try {
        // The receive loop ends the connection once it has framed what came before the loss.
        const auto linkLost = [&connection] {
            logInfo("WindowsRawListener: the RFCOMM link was lost");
            Listener::appendLinkLost(connection);
        };
        return client_->openDataChannel(connection.deviceId, std::move(callback), protocol_->getRfcommChannels(),
                                        linkLost);
    } catch (const std::exception& error) {
        logInfo(std::string("There was an error in the openDataChannel function: ") + error.what());
        return false;
    }
}

CommandResult WindowsListener::sendCommand(const std::vector<std::uint8_t>& command) {
    if (!client_) return std::nullopt;
    if (answersInDataStream(protocolName_)) return client_->sendCommandViaDataChannel(command);
    return client_->sendCommand(command);
}

bool WindowsListener::openCommandChannel(Connection& connection) {
    if (answersInDataStream(protocolName_)) {
        logInfo("Drussel/Pavik protocol: skipping command channel setup");
        return true;
    }
    if (!client_) return false;
    try {
        return client_->openCommandChannel(connection.deviceId);
    } catch (const std::exception& error) {
        logInfo(std::string("There was an error in the openCommandChannel function: ") + error.what());
        return false;
    }
}

}  // namespace ostrelle
