/*
 * Runs a headset connection over Bluetooth LE: commands go out through the adapter, and
 * notifications come back on the platform's thread and are sorted by their leading bytes. Command
 * answers pass through a queue that wakes the thread waiting in sendCommand, EEG chunks become
 * packets delivered through the connection table, and other stream values go to the registered
 * data callback. openCommandChannel has to succeed before openDataChannel or sendCommand gets past
 * its connection test. Closing the channels and losing the link both clear the connected flag and
 * wake a waiting command, so it need not sit out its full timeout.
 */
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

// The two session codes are compared with the fourth byte of a command, so 09 9A 03 35 counts as a
// session start.
constexpr std::uint8_t kStartSession = 0x35;
constexpr std::uint8_t kStopSession = 0x36;
constexpr std::uint8_t kAcknowledged = 0xF1;
// Stands in as the expected byte for a command shorter than four bytes. While such a command
// waits, handleOtherVendorMessage discards a message of four or more bytes unless its fourth byte
// is 0xFF.
constexpr std::uint8_t kNoCommandByte = 0xFF;

bool startsWith(const Bytes& value, std::initializer_list<std::uint8_t> prefix) {
    // Keeps the indexing below in range, and makes a truncated message a mismatch: 09 9A 03 84 AA
    // does not match the six-byte EEG prefix.
    if (value.size() < prefix.size()) return false;
    std::size_t at = 0;
    for (const std::uint8_t byte : prefix) {
        if (value[at++] != byte) return false;
    }
    return true;
}

}  // namespace

// The base class is initialised before the body runs, so the timings are read while the platform
// pointer is still held; the body then moves it into the adapter. If building the adapter throws,
// bleAdapter_ stays null, which the other methods test before using it.
WindowsBLEListener::WindowsBLEListener(std::shared_ptr<QuorvaneProtocol> protocolShare,
                                       std::shared_ptr<platform::BluetoothPlatform> platform)
    : Listener(std::move(protocolShare), platform ? platform->timings() : platform::PlatformTimings{}) {
    logInfo("WindowsMetricListener: constructor executed");
    try {
        bleAdapter_ = std::make_unique<BLEAdapter>(std::move(platform));
        bleAdapter_->initialize();
        bleAdapter_->setLinkLostCallback([this] { handleLinkLost(); });
    } catch (const std::exception& error) {
        logInfo(std::string("WindowsMetricListener: failed to init adapter: ") + error.what());
    }
}

WindowsBLEListener::~WindowsBLEListener() {
    logInfo("WindowsMetricListener: destructor called");
    // The command handler's follow-up commands go through this object's sendCommand.
    commandEventHandler_.reset();
    // Destroying the adapter removes its registrations and waits out a notification in progress, so
    // none reaches the members below once they start to go.
    bleAdapter_.reset();
}

// Returns a copy made under the lock, because notifications read the id on the platform's thread
// while openCommandChannel may be replacing it.
std::string WindowsBLEListener::currentDeviceId() const {
    std::lock_guard lock(deviceIdMutex_);
    return deviceId_;
}

void WindowsBLEListener::sendStatusLine(const std::string& text) const {
    const std::string id = currentDeviceId();
    if (!id.empty()) sendDeviceStatusInfo(id, text);
}

bool WindowsBLEListener::openCommandChannel(Connection& connection) {
    {
        // Stored before connecting, since status lines and the link-loss handler look up the
        // connection by this id.
        std::lock_guard lock(deviceIdMutex_);
        deviceId_ = connection.deviceId;
    }
    logInfo("WindowsMetricListener: openCommandChannel — connecting to device");
    if (!bleAdapter_) {
        logInfo("WindowsMetricListener: adapter not initialised");
        return false;
    }
    try {
        // Registered before the subscription exists, so the first notification already finds its
        // handler. A malformed device id makes parseMacAddress throw, which ends below as a plain
        // failure.
        bleAdapter_->setDataCallback([this](const Bytes& value) { handleMetricNotification(value); });
        if (!bleAdapter_->connectToDeviceById(parseMacAddress(connection.deviceId))) {
            logInfo("WindowsMetricListener: connectToDeviceById failed");
            return false;
        }
        if (!bleAdapter_->setupGattServices()) {
            logInfo("WindowsMetricListener: setupGattServices failed");
            return false;
        }
        if (!bleAdapter_->subscribeToNotifications()) {
            logInfo("WindowsMetricListener: subscribeToNotifications failed");
            return false;
        }
        // Set only after all three steps succeeded; until then openDataChannel and sendCommand
        // refuse to work.
        bleConnected_ = true;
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
    if (!bleConnected_) {
        logInfo("WindowsMetricListener: openDataChannel called but not connected");
        return false;
    }
    {
        // The mark keeps a reference to the connection, which must therefore stay alive until
        // closeChannels clears the mark under this same lock.
        std::lock_guard lock(callbackMutex_);
        dataCallback_ = std::move(callback);
        // The connection thread closes the recording once it has taken what came before the loss.
        linkLostMark_ = [&connection] { Listener::appendLinkLost(connection); };
    }
    eegProcessor_.startRecording();
    logInfo("WindowsMetricListener: data channel ready (EEG callback registered)");
    return true;
}

CommandResult WindowsBLEListener::sendCommand(const Bytes& command) {
    // Held through the whole wait, so one command at a time owns the queue, the expected byte and
    // the awaiting flag.
    std::lock_guard serial(commandMutex_);
    if (procedureStopRequested()) {
        logInfo("WindowsMetricListener: command not sent, the connection is stopping");
        return std::nullopt;
    }
    if (!bleConnected_ || !bleAdapter_) {
        logInfo("WindowsMetricListener: sendCommand called but not connected");
        return std::nullopt;
    }
    {
        // Prepared before the write, because the answer can arrive on the platform's thread before
        // the write call returns.
        std::lock_guard lock(responseMutex_);
        expectedCommandByte_ = command.size() >= 4 ? command[3] : kNoCommandByte;
        awaitingResponse_ = true;
        responseQueue_.clear();  // a late answer to an earlier command is not this one's
    }
    if (!bleAdapter_->sendCommand(command)) {
        awaitingResponse_ = false;
        logInfo("WindowsMetricListener: sendCommand — write characteristic failed");
        return std::nullopt;
    }
    // The headset answers these two with no notification: the acknowledged write is the answer.
    if (command.size() >= 4 && (command[3] == kStartSession || command[3] == kStopSession)) {
        awaitingResponse_ = false;
        // Built here in the shape of a vendor message: a start command returns 09 9A 03 35 F1.
        return Bytes{0x09, 0x9A, 0x03, command[3], kAcknowledged};
    }
    std::unique_lock lock(responseMutex_);
    // In short steps, so that a stop of the connect procedure ends the wait at once.
    const auto deadline = std::chrono::steady_clock::now() + timings().bleResponseWait;
    const auto answeredOrClosed = [&] { return !responseQueue_.empty() || !bleConnected_; };
    while (!answeredOrClosed() && !procedureStopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // The last step is cut to the time left: with 10 ms to the deadline and a pause of 50 ms
        // it sleeps 10 ms. The wait releases responseMutex_, which the notification handlers need
        // to queue an answer.
        responseCondition_.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(deadline - now, timings().commandPollPause),
            answeredOrClosed);
    }
    awaitingResponse_ = false;
    // Tested before the closed and stopping cases, so an answer that was queued just before the
    // link dropped is still returned.
    if (!responseQueue_.empty()) {
        Bytes response = std::move(responseQueue_.front());
        responseQueue_.pop_front();
        return response;
    }
    if (!bleConnected_) {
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
        // The vendor prefix is shared, so the fourth byte selects the handler. Messages too short
        // for a specific case fall through to the general one: 09 9A 03 93 without a fifth byte is
        // treated as a possible command response.
        if (value.size() >= 4 && value[3] == 0xE1) {
            handleSensorQuality(value);
        } else if (startsWith(value, {0x09, 0x9A, 0x03, 0x84, 0xAA, 0xFC})) {
            handleEegChunk(value);
        } else if (value.size() >= 5 && value[3] == 0x93) {
            // Reported as status only; it is not queued and does not end a wait in sendCommand.
            sendStatusLine(value[4] == 1 ? "calibration profile available" : "calibration profile unavailable");
        } else {
            handleOtherVendorMessage(value);
        }
    } else if (value[0] == 0xAA) {
        streaming_ = true;
        passToDataCallback(value);
    } else {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02x", value[0]);
        logTrace(std::string("WindowsMetricListener: unrecognised notification byte ") + byte + ", discarding");
    }
}

void WindowsBLEListener::queueResponse(const Bytes& value, const char* statusLine) {
    {
        std::lock_guard lock(responseMutex_);
        responseQueue_.push_back(value);
    }
    responseCondition_.notify_one();
    sendStatusLine(statusLine);
}

void WindowsBLEListener::passToDataCallback(const Bytes& value) {
    // Held during the call, so closeChannels cannot drop the callback until a delivery in progress
    // has returned.
    std::lock_guard lock(callbackMutex_);
    if (dataCallback_) dataCallback_(value.data(), static_cast<std::int32_t>(value.size()));
}

void WindowsBLEListener::handleAcknowledgement(const Bytes& value) {
    // Acknowledgements carrying 0x81 are ignored even while a command waits, so they cannot be
    // taken for its answer.
    if (value.size() >= 4 && value[3] == 0x81) return;
    bool queued = false;
    {
        std::lock_guard lock(responseMutex_);
        // An acknowledgement is not compared with the expected command byte: whichever arrives
        // during a wait becomes the answer, and one arriving outside a wait is dropped.
        if (awaitingResponse_) {
            responseQueue_.push_back(value);
            queued = true;
        }
    }
    if (!queued) return;
    responseCondition_.notify_one();
    sendStatusLine("ACK received, queued for command response");
}

void WindowsBLEListener::handleSensorQuality(const Bytes& value) {
    bool awaited = false;
    {
        std::lock_guard lock(responseMutex_);
        awaited = awaitingResponse_;
    }
    // Quality messages that arrive while a command awaits its response are dropped, neither queued
    // nor passed on.
    if (!awaited) passToDataCallback(value);
}

void WindowsBLEListener::handleEegChunk(const Bytes& value) {
    const std::optional<StrovaEegProcessor::Frame> frame =
        eegProcessor_.process(value.data(), static_cast<std::int32_t>(value.size()));
    // No packet is delivered for a chunk from which the processor returned no frame.
    if (!frame) return;
    // Under the table's shared lock: a detach that erases the record waits for this delivery.
    deliverPacket(ConnectionTable::instance(), currentDeviceId(), std::make_shared<ProtocolStrovaP2DataPacket>(*frame));
}

void WindowsBLEListener::handleOtherVendorMessage(const Bytes& value) {
    bool unsolicited = false;
    {
        std::lock_guard lock(responseMutex_);
        // With command byte 0x40 awaited, 09 9A 03 41 is discarded and 09 9A 03 40 is queued. A
        // message without a fourth byte, or one arriving when nothing is awaited, is queued too;
        // the next sendCommand clears such leftovers before writing.
        unsolicited = value.size() >= 4 && awaitingResponse_ && value[3] != expectedCommandByte_;
    }
    if (unsolicited) {
        sendStatusLine("unsolicited notification discarded (awaiting command response)");
        return;
    }
    queueResponse(value, "RX: command response queued for sendCommand()");
}

bool WindowsBLEListener::closeChannels() {
    logInfo("WindowsMetricListener: closing transport channels");
    // Cleared before responseMutex_ is taken below, so a waiting command either sees the flag in
    // its test or is already asleep when the notify comes.
    bleConnected_ = false;
    streaming_ = false;
    {
        std::lock_guard lock(callbackMutex_);
        dataCallback_ = nullptr;
        linkLostMark_ = nullptr;
    }
    eegProcessor_.stopRecording();
    {
        std::lock_guard lock(responseMutex_);
        responseQueue_.clear();
    }
    responseCondition_.notify_all();
    // Without an adapter there is nothing to disconnect, so closing counts as successful.
    if (!bleAdapter_) return true;
    try {
        return bleAdapter_->disconnect();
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
        // Changing the flag under the lock keeps it from slipping between a waiting command's test
        // and its sleep, where the wake-up would be missed.
        std::lock_guard lock(responseMutex_);
        bleConnected_ = false;
    }
    responseCondition_.notify_all();
    const std::string id = currentDeviceId();
    bool ended = false;
    // If no record is found for the id, ended stays false and the loss is not reported.
    ConnectionTable::instance().withRecordShared(id, [&](Connection& connection) {
        ended = failIfStatusIsOneOf(
            connection, {ConnectionStatus::Connecting, ConnectionStatus::Connected, ConnectionStatus::Recording});
    });
    // Reported after the table call has returned, not from inside it.
    if (ended) reportLostLink(id);
    std::lock_guard lock(callbackMutex_);
    // Runs whether or not the status changed, provided a data channel was opened and not yet
    // closed.
    if (linkLostMark_) linkLostMark_();
}

std::string WindowsBLEListener::getCharacteristicsJson() {
    // An empty JSON array stands for the case where no adapter could be built.
    return bleAdapter_ ? bleAdapter_->getCharacteristicsJson() : "[]";
}

}  // namespace ostrelle
