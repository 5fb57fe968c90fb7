#include "transport/ble_listener.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "logging/logger.hpp"
#include "platform/platform_error.hpp"
#include "protocols/strova_p2_data_packet.hpp"
#include "records/connection.hpp"
#include "records/connection_table.hpp"
#include "records/notifications.hpp"
#include "streamers/packet_delivery.hpp"
#include "transport/command_event_handler.hpp"
#include "transport/link_loss.hpp"
#include "transport/procedure_stop.hpp"

namespace ostrelle {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kStartSession = 0x35;
constexpr std::uint8_t kStopSession = 0x36;
constexpr std::uint8_t kAcknowledged = 0xF1;
constexpr std::uint8_t kNoCommandByte = 0xFF;

bool startsWith(const Bytes& value, std::initializer_list<std::uint8_t> prefix) {
    if (value.size() < prefix.size()) return false;
    std::size_t at = 0;
    for (const std::uint8_t byte : prefix) {
        if (value[at++] != byte) return false;
    }
    return true;
}

}  // namespace

WindowsBLEListener::WindowsBLEListener(std::shared_ptr<QuorvaneProtocol> protocolShare,
                                       std::shared_ptr<platform::BluetoothPlatform> platform)
    : Listener(std::move(protocolShare), platform ? platform->timings() : platform::PlatformTimings{}) {
    logInfo("WindowsMetricListener: constructor executed");
    try {
        bleAdapter = std::make_unique<BLEAdapter>(std::move(platform));
        bleAdapter->initialize();
        bleAdapter->setLinkLostCallback([this] { handleLinkLost(); });
    } catch (const std::exception& error) {
        logInfo(std::string("WindowsMetricListener: failed to init adapter: ") + error.what());
    }
}

WindowsBLEListener::~WindowsBLEListener() {
    logInfo("WindowsMetricListener: destructor called");
    // The command handler's follow-up commands go through this object's sendCommand.
    commandEventHandler.reset();
    // Destroying the adapter removes its registrations and waits out a notification in progress, so
    // none reaches the members below once they start to go.
    bleAdapter.reset();
}

std::string WindowsBLEListener::currentDeviceId() const {
    std::lock_guard lock(deviceIdMutex_);
    return deviceId;
}

void WindowsBLEListener::sendStatusLine(const std::string& text) const {
    const std::string id = currentDeviceId();
    if (!id.empty()) sendDeviceStatusInfo(id, text);
}

bool WindowsBLEListener::openCommandChannel(Connection& connection) {
    {
        std::lock_guard lock(deviceIdMutex_);
        deviceId = connection.deviceId;
    }
    logInfo("WindowsMetricListener: openCommandChannel — connecting to device");
    if (!bleAdapter) {
        logInfo("WindowsMetricListener: adapter not initialised");
        return false;
    }
    try {
        bleAdapter->setDataCallback([this](const Bytes& value) { handleMetricNotification(value); });
        if (!bleAdapter->connectToDeviceById(parseMacAddress(connection.deviceId))) {
            logInfo("WindowsMetricListener: connectToDeviceById failed");
            return false;
        }
        if (!bleAdapter->setupGattServices()) {
            logInfo("WindowsMetricListener: setupGattServices failed");
            return false;
        }
        if (!bleAdapter->subscribeToNotifications()) {
            logInfo("WindowsMetricListener: subscribeToNotifications failed");
            return false;
        }
        bleConnected = true;
        logInfo("WindowsMetricListener: connection established and notify subscribed");
        return true;
    } catch (const platform::PlatformError& error) {
        logInfo("WindowsMetricListener: openCommandChannel WinRT error: 0x" + platform::hexCode(error.code()));
    } catch (const std::exception& error) {
        logInfo(std::string("WindowsMetricListener: openCommandChannel exception: ") + error.what());
    }
    return false;
}

bool WindowsBLEListener::openDataChannel(const std::string&, Connection& connection, DataCallback callback) {
    if (!bleConnected) {
        logInfo("WindowsMetricListener: openDataChannel called but not connected");
        return false;
    }
    {
        std::lock_guard lock(callbackMutex_);
        dataCallback = std::move(callback);
        // The connection thread closes the recording once it has taken what came before the loss.
        linkLostMark = [&connection] { Listener::appendLinkLost(connection); };
    }
    eegProcessor.startRecording();
    logInfo("WindowsMetricListener: data channel ready (EEG callback registered)");
    return true;
}

CommandResult WindowsBLEListener::sendCommand(const Bytes& command) {
    std::lock_guard serial(commandMutex_);
    if (procedureStopRequested()) {
        logInfo("WindowsMetricListener: command not sent, the connection is stopping");
        return std::nullopt;
    }
    if (!bleConnected || !bleAdapter) {
        logInfo("WindowsMetricListener: sendCommand called but not connected");
        return std::nullopt;
    }
    {
        std::lock_guard lock(responseMutex);
        expectedCommandByte = command.size() >= 4 ? command[3] : kNoCommandByte;
        awaitingResponse = true;
        responseQueue.clear();  // a late answer to an earlier command is not this one's
    }
    if (!bleAdapter->sendCommand(command)) {
        awaitingResponse = false;
        logInfo("WindowsMetricListener: sendCommand — write characteristic failed");
        return std::nullopt;
    }
    // The headset answers these two with no notification: the acknowledged write is the answer.
    if (command.size() >= 4 && (command[3] == kStartSession || command[3] == kStopSession)) {
        awaitingResponse = false;
        return Bytes{0x09, 0x9A, 0x03, command[3], kAcknowledged};
    }
    std::unique_lock lock(responseMutex);
    // In short steps, so that a stop of the connect procedure ends the wait at once.
    const auto deadline = std::chrono::steady_clock::now() + timings().bleResponseWait;
    const auto answeredOrClosed = [&] { return !responseQueue.empty() || !bleConnected; };
    while (!answeredOrClosed() && !procedureStopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        responseCondition.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(deadline - now, timings().commandPollPause),
            answeredOrClosed);
    }
    awaitingResponse = false;
    if (!responseQueue.empty()) {
        Bytes response = std::move(responseQueue.front());
        responseQueue.pop_front();
        return response;
    }
    if (!bleConnected) {
        logInfo("WindowsMetricListener: sendCommand ended without a response, the channels were closed");
        return std::nullopt;
    }
    if (procedureStopRequested()) {
        logInfo("WindowsMetricListener: sendCommand ended without a response, the connection is stopping");
        return std::nullopt;
    }
    logInfo("WindowsMetricListener: sendCommand timed out waiting for response");
    return std::nullopt;
}

void WindowsBLEListener::handleMetricNotification(const Bytes& value) {
    if (value.empty()) return;
    if (startsWith(value, {0xFF, 0x04, 0x01})) {
        handleAcknowledgement(value);
    } else if (startsWith(value, {0x09, 0x9A, 0x03})) {
        if (value.size() >= 4 && value[3] == 0xE1) {
            handleSensorQuality(value);
        } else if (startsWith(value, {0x09, 0x9A, 0x03, 0x84, 0xAA, 0xFC})) {
            handleEegChunk(value);
        } else if (value.size() >= 5 && value[3] == 0x93) {
            sendStatusLine(value[4] == 1 ? "calibration profile available" : "calibration profile unavailable");
        } else {
            handleOtherVendorMessage(value);
        }
    } else if (value[0] == 0xAA) {
        streaming = true;
        passToDataCallback(value);
    } else {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02x", value[0]);
        logTrace(std::string("WindowsMetricListener: unrecognised notification byte ") + byte + ", discarding");
    }
}

void WindowsBLEListener::queueResponse(const Bytes& value, const char* statusLine) {
    {
        std::lock_guard lock(responseMutex);
        responseQueue.push_back(value);
    }
    responseCondition.notify_one();
    sendStatusLine(statusLine);
}

void WindowsBLEListener::passToDataCallback(const Bytes& value) {
    std::lock_guard lock(callbackMutex_);
    if (dataCallback) dataCallback(value.data(), static_cast<std::int32_t>(value.size()));
}

void WindowsBLEListener::handleAcknowledgement(const Bytes& value) {
    if (value.size() >= 4 && value[3] == 0x81) return;
    bool queued = false;
    {
        std::lock_guard lock(responseMutex);
        if (awaitingResponse) {
            responseQueue.push_back(value);
            queued = true;
        }
    }
    if (!queued) return;
    responseCondition.notify_one();
    sendStatusLine("ACK received, queued for command response");
}

void WindowsBLEListener::handleSensorQuality(const Bytes& value) {
    bool awaited = false;
    {
        std::lock_guard lock(responseMutex);
        awaited = awaitingResponse;
    }
    if (!awaited) passToDataCallback(value);
}

void WindowsBLEListener::handleEegChunk(const Bytes& value) {
    const std::optional<StrovaEegProcessor::Frame> frame =
        eegProcessor.process(value.data(), static_cast<std::int32_t>(value.size()));
    if (!frame) return;
    // Under the table's shared lock: a detach that erases the record waits for this delivery.
    deliverPacket(ConnectionTable::instance(), currentDeviceId(), std::make_shared<ProtocolStrovaP2DataPacket>(*frame));
}

void WindowsBLEListener::handleOtherVendorMessage(const Bytes& value) {
    bool unsolicited = false;
    {
        std::lock_guard lock(responseMutex);
        unsolicited = value.size() >= 4 && awaitingResponse && value[3] != expectedCommandByte;
    }
    if (unsolicited) {
        sendStatusLine("unsolicited notification discarded (awaiting command response)");
        return;
    }
    queueResponse(value, "RX: command response queued for sendCommand()");
}

bool WindowsBLEListener::closeChannels() {
    logInfo("WindowsMetricListener: closing transport channels");
    bleConnected = false;
    streaming = false;
    {
        std::lock_guard lock(callbackMutex_);
        dataCallback = nullptr;
        linkLostMark = nullptr;
    }
    eegProcessor.stopRecording();
    {
        std::lock_guard lock(responseMutex);
        responseQueue.clear();
    }
    responseCondition.notify_all();
    if (!bleAdapter) return true;
    try {
        return bleAdapter->disconnect();
    } catch (const platform::PlatformError& error) {
        logInfo("WindowsMetricListener: disconnect WinRT error: 0x" + platform::hexCode(error.code()));
    } catch (const std::exception& error) {
        logInfo(std::string("WindowsMetricListener: disconnect exception: ") + error.what());
    }
    return false;
}

void WindowsBLEListener::handleLinkLost() {
    logInfo("WindowsMetricListener: the Bluetooth LE link was lost");
    {
        std::lock_guard lock(responseMutex);
        bleConnected = false;
    }
    responseCondition.notify_all();
    const std::string id = currentDeviceId();
    bool ended = false;
    ConnectionTable::instance().withRecordShared(id, [&](Connection& connection) {
        ended = failIfStatusIsOneOf(
            connection, {ConnectionStatus::Connecting, ConnectionStatus::Connected, ConnectionStatus::Recording});
    });
    if (ended) reportLostLink(id);
    std::lock_guard lock(callbackMutex_);
    if (linkLostMark) linkLostMark();
}

std::string WindowsBLEListener::getCharacteristicsJson() {
    return bleAdapter ? bleAdapter->getCharacteristicsJson() : "[]";
}

}  // namespace ostrelle
