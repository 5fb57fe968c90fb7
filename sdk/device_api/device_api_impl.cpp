#include "device_api/device_api_impl.hpp"

#include <pthread.h>
#include <climits>
#include <exception>
#include <iostream>
#include <thread>

#include "device_api/device_protocols.hpp"
#include "device_api/retry_notice.hpp"
#include "device_api/streamer_setup.hpp"
#include "logging/logger.hpp"
#include "protocols/protocol_factories.hpp"
#include "records/connection.hpp"
#include "records/connection_table.hpp"
#include "records/notifications.hpp"
#include "transport/listener.hpp"
#include "transport/listener_factory.hpp"

namespace ostrelle {

namespace {

constexpr const char* kDetachAndRetry = "Unexpected error, please detach and try again";
constexpr const char* kDefaultProtocolName = "ProtocolDrussel";

void printLine(const std::string& text) { std::cout << text << std::endl; }

// Ends a record's connection thread: the stop flag and a wake-up end the connect procedure (and the
// command it waits on) or the receive loop at once; then the join. Never under the connections lock.
// Answers whether there was a thread to join.
bool stopAndJoin(Connection& record) {
    requestReceiveStop(record);
    if (!record.thread.joinable()) return false;
    record.thread.join();
    return true;
}

// Closes whatever the record's listener still has open. After the join nothing opens a channel
// again, and once this returns no reader of the listener writes into the record any more.
void closeChannelsOf(const Connection& record) {
    if (const auto listener = ConnectionTable::instance().listenerOf(record.deviceId)) listener->closeChannels();
}

// Stops a record's thread, closes its channels and takes it out of the table; the caller destroys it
// (outside the table's lock). No headset command is sent.
std::unique_ptr<Connection> stopAndExtract(Connection& record) {
    stopAndJoin(record);
    closeChannelsOf(record);
    return ConnectionTable::instance().extract(record.deviceId);
}

}  // namespace

DeviceApiImpl::DeviceApiImpl() {
    DeviceKnowledge knowledge;
    knowledge.chosenProtocol = [](const std::string& id) { return DeviceProtocols::instance().get(id); };
    deviceManager_ = createDeviceManager(std::move(knowledge));
    printLine("DeviceApiImpl initialized");
}

DeviceApiImpl::~DeviceApiImpl() {
    try {
        std::lock_guard operation(operationMutex_);
        // Every record goes with the API, and every thread the SDK started for it: connection
        // threads, readers, battery polling, and the streamers' writers and page-batch senders (what
        // they still hold is written and sent first). Nothing of a record runs on into process exit.
        for (Connection* record : ConnectionTable::instance().records()) stopAndExtract(*record).reset();
    } catch (...) {
        // a destructor lets nothing escape
    }
    printLine("DeviceApiImpl destroyed");
}

std::vector<DeviceInfo> DeviceApiImpl::getDevices() { return deviceManager_->getDevices(); }

std::optional<DeviceInfo> DeviceApiImpl::getDevice(const char* deviceId) {
    logDebug("Getting device");
    for (auto& device : getDevices()) {
        if (device.id == deviceId) return device;
    }
    return std::nullopt;
}

std::shared_ptr<QuorvaneProtocol> DeviceApiImpl::getProtocolForDevice(const DeviceInfo& device) const {
    const std::string name = DeviceProtocols::instance().get(device.id).value_or(kDefaultProtocolName);
    auto factory = kProtocolFactories.find(name);
    if (factory == kProtocolFactories.end()) factory = kProtocolFactories.find(kDefaultProtocolName);
    return factory->second();
}

bool DeviceApiImpl::connect(const char* deviceId, ConnectOptions options) {
    try {
        std::lock_guard operation(operationMutex_);
        return connectLocked(deviceId, std::move(options));
    } catch (const std::exception&) {
        notifyError(kDetachAndRetry);
        return false;
    }
}

bool DeviceApiImpl::connectLocked(const std::string& deviceId, ConnectOptions options) {
    ConnectionTable& table = ConnectionTable::instance();
    const std::optional<DeviceInfo> device = getDevice(deviceId.c_str());
    if (!device) {
        std::cerr << "Device not found: " << deviceId << std::endl;
        notifyError(kDetachAndRetry);
        return false;
    }
    if (Connection* existing = table.find(deviceId)) {
        if (existing->thread.joinable()) {
            logInfo("connect: found live thread for device, stopping it before re-connecting");
        }
        stopAndExtract(*existing).reset();  // its streamers go with it, outside the table's lock
    }
    if (!options.protocol.empty()) {
        logInfo("connect: overriding protocol for device to '" + options.protocol + "'");
        DeviceProtocols::instance().set(deviceId, options.protocol);
    }
    logDebug("Using device");
    const auto protocol = getProtocolForDevice(*device);
    logInfo("Initiating connection");
    const bool interpolation = options.enableInterpolation;
    const bool lsl = options.enableLsl;
    auto record = std::make_unique<Connection>(ConnectionStatus::Connecting, deviceId, std::move(options));
    record->name = device->name;
    table.insert(std::move(record));
    logInfo(std::string("Interpolation is ") + (interpolation ? "enabled" : "disabled"));

    const bool lslReady = !lsl || setupLslStreamer(table, deviceId, protocol);
    const bool pageReady = setupSubscribersStreamer(table, deviceId);
    const bool lossReady = setupPacketLossStreamerForAttachment(table, deviceId);
    if (lslReady && pageReady && lossReady) {
        startListenerThread(protocol, deviceId);
        logInfo("Connection thread assigned");
        return true;
    }
    logInfo("There was an error setting up one of the streamers");
    if (Connection* failed = table.find(deviceId)) failed->status = ConnectionStatus::Failed;
    notifyError(kDetachAndRetry);
    return false;
}

Connection* findRecordOrNotify(const std::string& deviceId) {
    Connection* record = ConnectionTable::instance().find(deviceId);
    if (!record) {
        logInfo("ERROR: Device not found in connections");
        notifyError(kTryAgain);
    }
    return record;
}

void DeviceApiImpl::startListenerThread(const std::shared_ptr<QuorvaneProtocol>& protocol,
                                        const std::string& deviceId) {
    logInfo("Assigning new listener thread");
    ConnectionTable& table = ConnectionTable::instance();
    Connection* record = table.find(deviceId);
    if (!record) throw std::runtime_error("No connection record for the listener thread");
    record->thread = std::thread([protocol, record] {
        pthread_setname_np(pthread_self(), "connection");
        try {
            std::shared_ptr<Listener> listener = createListener(protocol, record->options.connectionType);
            if (!listener) throw std::runtime_error("No listener for this connection type");
            ConnectionTable::instance().setListener(record->deviceId, listener);
            listener->init(*record, INT_MAX);
        } catch (const std::exception& error) {
            logInfo(std::string("Listener thread caught exception: ") + error.what());
            record->status = ConnectionStatus::Failed;
        } catch (...) {
            logInfo("Listener thread caught unknown exception (possibly NSException)");
            record->status = ConnectionStatus::Failed;
        }
    });
}

void DeviceApiImpl::endHeadsetSession(Connection& record) {
    const auto listener = ConnectionTable::instance().listenerOf(record.deviceId);
    // Only a connection whose receive loop ran until the stop still has its channels: one stopped
    // while connecting, failed or lost closed them on its way out.
    if (!listener || !listener->receivedUntilStopped()) return;
    try {
        if (record.options.sessionType != SessionType::Metrics) {
            listener->disableRawMode();
        } else if (record.options.connectionType == ConnectionType::Ble) {
            const std::string& id = record.deviceId;
            sendDeviceStatusInfo(id, "[CMD] Sending stop_session (disconnect)...");
            sendDeviceStatusInfo(
                id, listener->stopSession() ? "[CMD] stop_session: OK" : "[CMD] stop_session: timeout — proceeding");
            sendDeviceStatusInfo(id, "[CMD] Cleaning up session data on headset...");
            sendDeviceStatusInfo(id, listener->deleteLastSession()
                                         ? "[CMD] Session data deleted ✓"
                                         : "[CMD] Session cleanup failed — data may persist on headset");
        } else {
            listener->stopSession();
        }
    } catch (const std::exception& error) {
        logInfo(std::string("Failed to send disable command on disconnect: ") + error.what());
    }
}

bool DeviceApiImpl::disconnect(const char* deviceId) {
    return runOrAskToRetry("Exception in DeviceApi::disconnect: ", "Unknown exception in DeviceApi::disconnect", [&] {
        std::lock_guard operation(operationMutex_);
        return disconnectLocked(deviceId);
    });
}

bool DeviceApiImpl::disconnectLocked(const std::string& deviceId) {
    logInfo("=== disconnect: Beginning connection cleanup ===");
    ConnectionTable& table = ConnectionTable::instance();
    Connection* record = findRecordOrNotify(deviceId);
    if (!record) return false;
    logDebug("Found device in connections");
    if (record->status.load() == ConnectionStatus::Recording) {
        logInfo("Device is currently recording, stopping recording first.");
        stopRecordingLocked(deviceId);
    }
    // The stop first: a connect procedure still running ends at once, with the command it waits on,
    // instead of holding the channel for its own waits. Then the session's end, on the channels the
    // connection still has, and the channels closed.
    if (!stopAndJoin(*record)) logInfo("Listener thread has exited.");
    endHeadsetSession(*record);
    closeChannelsOf(*record);
    record->status = ConnectionStatus::Disconnected;
    logInfo("[STATUS_CHANGE] Device set to 'disconnected' (disconnect method)");
    logInfo("Removing connection");
    table.extract(deviceId).reset();  // destroyed here, after the table's lock was released
    logInfo("=== disconnect: Connection cleanup complete ===");
    notifySuccess("Device was disconnected successfully");
    return true;
}

bool DeviceApiImpl::subscribe(const char*, std::function<void(const std::vector<std::shared_ptr<Packet>>&)>) {
    printLine("Subscribing to device");
    return true;
}

bool DeviceApiImpl::watchStatus(const char*, std::function<void(const std::string&)>) {
    printLine("Watching status for device");
    return true;
}

bool DeviceApiImpl::setModuleDirectory(const char* directory) {
    printLine(std::string("Setting module directory to: ") + directory);
    moduleDirectory_ = directory;
    return true;
}

bool DeviceApiImpl::setProtocol(const char* deviceId, const char* protocolName) {
    logDebug("Setting protocol for device");
    DeviceProtocols::instance().set(deviceId, protocolName);
    logDebug("Protocol updated for device");
    return true;
}

std::vector<std::uint8_t> DeviceApiImpl::runCommand(const char*, const char*, const std::vector<std::uint8_t>&) {
    printLine("Running command on device");
    return {};
}

bool DeviceApiImpl::subscribeToEvent(const char*, const char*, std::function<void(const std::string&)>) {
    printLine("Subscribing to event for device");
    return true;
}

bool DeviceApiImpl::unsubscribeFromEvent() {
    printLine("Unsubscribing from event for device");
    return true;
}

}  // namespace ostrelle
