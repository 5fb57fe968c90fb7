// The connect procedure of a headset: channels, the main model's checks, the firmware check, the
// start commands, then the receive loop. It looks for a stop request between its steps, and a stop
// ends the command it waits on, so a detach while connecting does not wait for the procedure to run
// its course.
#include <exception>
#include <string>

#include "logging/logger.hpp"
#include "records/connection.hpp"
#include "records/notifications.hpp"
#include "transport/command_bytes.hpp"
#include "transport/headset_commands.hpp"
#include "transport/link_loss.hpp"
#include "transport/listener.hpp"
#include "transport/procedure_stop.hpp"
#include "transport/protocol_family.hpp"

namespace ostrelle {

namespace {

// Takes a headset from its first channel to the end of its session. init closes leftover channels,
// lets the protocol name choose one of two branches, and then either fails the connection or stays
// in the receive loop, which the data channel's callback feeds through the connection. Each branch
// gives two answers: whether init goes on, and whether the branch succeeded. A stop request found
// between steps makes init return early, and a guard object closes the channels on every way out
// but a stop of the receive loop.
constexpr const char* kUnexpectedError = "Unexpected error, please detach and try again";

bool stopRequestedWhileConnecting(const Connection& connection) {
    if (!connection.stopRequested.load()) return false;
    logInfo("Stop requested while connecting; ending the connect procedure");
    return true;
}

// A channel that could not be opened ends the procedure; one given up for a stop request is no failure.
void reportChannelFailure(Connection& connection, const char* logLine) {
    // A stop request can itself make the opening fail, so it is looked at first; the status then
    // stays as it was and the user sees no error.
    if (stopRequestedWhileConnecting(connection)) return;
    logInfo(logLine);
    connection.status = ConnectionStatus::Failed;
    sendDeviceStatusInfo(connection.deviceId, "connection failed");
    notifyError(kUnexpectedError);
}

// What the transport delivers is queued on the connection for its receive loop.
DataCallback rawDataCallback(Connection& connection) {
    // The callback holds a reference, not a copy, so the connection must outlive the data channel
    // it is given to.
    return [&connection](const std::uint8_t* bytes, std::int32_t length) {
        Listener::appendReceivedData(connection, bytes, length);
    };
}

// Closes the listener's channels when init leaves, unless told to leave them open.
class ChannelsClosedOnTheWayOut {
public:
    explicit ChannelsClosedOnTheWayOut(Listener& listener) : listener_(listener) {}
    ~ChannelsClosedOnTheWayOut() {
        if (leaveOpen_) return;
        // A destructor is noexcept by default, so an exception leaving closeChannels here would
        // terminate the process. It is logged and dropped instead.
        try {
            listener_.closeChannels();
        } catch (...) {
            logInfo("There was an issue closing the channels");
        }
    }
    ChannelsClosedOnTheWayOut(const ChannelsClosedOnTheWayOut&) = delete;
    ChannelsClosedOnTheWayOut& operator=(const ChannelsClosedOnTheWayOut&) = delete;
    void leaveOpen() { leaveOpen_ = true; }

private:
    Listener& listener_;
    bool leaveOpen_ = false;
};

}  // namespace

// The callers read true as "a stop was requested" and false as "the pause ran its full length".
bool Listener::pauseUnlessStopped(Connection& connection, std::chrono::milliseconds pause) {
    return connection.receiveQueue.waitForStop(connection.stopRequested, pause);
}

// No answer counts as a good level, so the caller warns only about a level that was really read.
// The result picks a status line and a warning; a low battery does not end the connect procedure.
bool Listener::validateDeviceBatteryLevel() {
    const CommandResult response = sendCommand(GET_BATTERY_LEVEL_COMMAND);
    if (!response) {
        logInfo("validateDeviceBatteryLevel: battery command timed out — skipping check, assuming OK");
        return true;
    }
    return isBatteryLevelOk(getBatteryLevelFromResponse(*response));
}

// Treats silence as the battery check does: without an answer the count passes. A bad count leads
// to a warning only, and the procedure goes on.
bool Listener::validateDeviceConnectedCount() {
    const CommandResult response = sendCommand(GET_CONNECTED_DEVICE_COUNT_COMMAND);
    if (!response) {
        logInfo("validateDeviceConnectedCount: device-count command timed out — skipping check, assuming OK");
        return true;
    }
    return isConnectedCountOk(getConnectedCountFromResponse(*response));
}

// Returns false when init must leave without another word: a stop was requested, or a channel
// failure has already been reported. Returns true when init should judge the outcome by
// successful. A std::exception caught at the end gives true with successful still false, so init
// itself reports that failure.
bool Listener::runMainModelBranch(Connection& connection, bool& successful) {
    const std::string& id = connection.deviceId;
    successful = false;
    try {
        logInfo("Opening channel for sending commands...");
        sendDeviceStatusInfo(id, "Opening command channel…");
        if (!openCommandChannel(connection)) {
            reportChannelFailure(connection, "Command channel connection could not be established");
            return false;
        }
        sendDeviceStatusInfo(id, "Command channel open ✓");
        if (stopRequestedWhileConnecting(connection)) return false;
        logInfo("Opening channel for receiving raw data...");
        sendDeviceStatusInfo(id, "Opening data channel…");
        if (!openDataChannel(id, connection, rawDataCallback(connection))) {
            reportChannelFailure(connection, "Raw data channel connection could not be established");
            return false;
        }
        sendDeviceStatusInfo(id, "Data channel open ✓");

        // Gives a headset that is already sending the time to show it, which decides below whether
        // start commands are needed. The wait ends early on data or on a stop; with streamingPolls
        // at 3, a silent headset costs at most three pauses.
        for (int polls = 0; !isStreaming() && polls < timings_.streamingPolls; ++polls) {
            if (pauseUnlessStopped(connection, timings_.streamingPollPause)) break;
        }
        if (stopRequestedWhileConnecting(connection)) return false;

        // A Ble connection gets neither the count nor the battery command. It still enters the
        // firmware check, which leaves out its own query for this type.
        if (connection.options.connectionType == ConnectionType::Ble) {
            sendDeviceStatusInfo(id, "Metric session: skipping Raw validate commands");
        } else {
            sendDeviceStatusInfo(id, "Checking connected-device count…");
            if (validateDeviceConnectedCount()) {
                sendDeviceStatusInfo(id, "Connected-device count OK ✓");
            } else {
                logInfo("Device connected to multiple machines");
                sendDeviceStatusInfo(id, "⚠ Headset is connected to another machine");
                notifyWarning(
                    "Your headset is connected to another machine. If you do not see any data, disconnect it there, "
                    "detach, and try again.");
            }
            if (stopRequestedWhileConnecting(connection)) return false;

            sendDeviceStatusInfo(id, "Checking battery level…");
            if (validateDeviceBatteryLevel()) {
                sendDeviceStatusInfo(id, "Battery level OK ✓");
            } else {
                logInfo("Device does not have minimum battery level");
                sendDeviceStatusInfo(id, "⚠ Battery level is low");
                notifyWarning("Your headset's battery is low");
            }
            if (stopRequestedWhileConnecting(connection)) return false;
        }

        // This inner try keeps a failed firmware check from failing the connection. Without it the
        // exception would reach the outer catch, skip the start commands and leave successful
        // false.
        try {
            sendDeviceStatusInfo(id, "Checking firmware version…");
            checkFirmwareVersion(id);
            sendDeviceStatusInfo(id, "Firmware check complete ✓");
        } catch (const std::exception& error) {
            logInfo(std::string("Exception checking firmware update: ") + error.what());
            sendDeviceStatusInfo(id, std::string("Firmware check skipped: ") + error.what());
        }
        if (stopRequestedWhileConnecting(connection)) return false;

        // Asked afresh rather than remembered from the polling above, since data may have begun to
        // arrive during the checks.
        if (isStreaming()) {
            logInfo("Device is already streaming raw data, it is not necessary to send start commands");
        } else {
            logInfo("Device is not streaming raw data, proceeding to send start commands");
            sendDeviceStatusInfo(id, "Sending start commands…");
            sendStartCommands(connection);
        }
        // Also reached when sendStartCommands gave up without throwing. init finds that case by
        // reading the status, which is then Failed.
        successful = true;
    } catch (const std::exception& error) {
        logInfo(std::string("Failed to send start commands: ") + error.what());
    }
    return true;
}

// One channel carries both commands and data here, so there is no separate command channel to
// open. The return value and successful mean the same as in runMainModelBranch, except that
// success only says the channel is open: init sends the start commands afterwards.
bool Listener::runTwoByteBranch(Connection& connection, bool& successful) {
    successful = false;
    try {
        logInfo("Drussel/Pavik protocol: Opening data channel for both commands and data...");
        if (!openDataChannel(connection.deviceId, connection, rawDataCallback(connection))) {
            reportChannelFailure(connection, "Raw data channel connection could not be established");
            return false;
        }
        // The pause lies between opening the channel and its first use by this branch. A stop
        // during it returns before battery polling is started.
        if (pauseUnlessStopped(connection, timings_.dataChannelSettlePause)) return false;
        startBatteryPolling(connection);
        logInfo("Drussel/Pavik protocol: Data channel opened, proceeding to send start commands");
        successful = true;
    } catch (const std::exception& error) {
        logInfo(std::string("Drussel/Pavik protocol: Failed to open data channel: ") + error.what());
    }
    return true;
}

void Listener::init(Connection& connection, int) {
    const std::string& id = connection.deviceId;
    // Once the connection is asked to stop, a command this thread waits on ends at once.
    const ProcedureStopScope procedureStop(connection.stopRequested);
    // Declared before the first step, so each return below closes the channels. Being declared
    // after procedureStop it is also destroyed before it, and the closing still runs inside the
    // stop scope.
    ChannelsClosedOnTheWayOut channels(*this);
    initializeCommandEventHandler(id);
    // Clears channels left from an earlier session before a branch opens new ones. A failure is
    // only logged, and the procedure goes on.
    logInfo(closeChannels() ? "All channels were successfully closed" : "There was an issue closing the channels");
    if (stopRequestedWhileConnecting(connection)) return;

    const std::string name = protocol_->getName();
    const bool twoByteFamily = answersInDataStream(name);
    bool successful = false;
    const bool goOn =
        twoByteFamily ? runTwoByteBranch(connection, successful) : runMainModelBranch(connection, successful);
    if (!goOn || stopRequestedWhileConnecting(connection)) return;

    notifyInfo("Attaching to device...");
    try {
        // Only the two-byte families send their start commands here; the main model's branch has
        // already dealt with them. An exception clears successful, so it ends in the same failure
        // path as a branch that did not succeed.
        if (twoByteFamily && successful) {
            try {
                sendStartCommands(connection);
                logInfo("Drussel/Pavik protocol: Start commands sent successfully");
            } catch (const std::exception& error) {
                logInfo(std::string("Drussel/Pavik protocol: Failed to send start commands: ") + error.what());
                successful = false;
            }
        }
        if (stopRequestedWhileConnecting(connection)) return;
        // Start commands that gave up set "failed" and said so themselves.
        if (connection.status.load() == ConnectionStatus::Failed) successful = false;
        if (!successful) {
            logInfo("Start commands were not successful");
            // A headset that was not started would sit in "connected" without data: end it as failed.
            if (connection.status.exchange(ConnectionStatus::Failed) != ConnectionStatus::Failed) {
                // Runs only if the exchange found a status other than Failed, so a failure that
                // was already reported is not shown to the user twice.
                sendDeviceStatusInfo(id, "connection failed");
                notifyError(kUnexpectedError);
            }
            return;
        }
        // The two-byte families show "connected" from their start commands on, and a recording
        // may already have begun: only a connection still connecting becomes "connected" here.
        ConnectionStatus connecting = ConnectionStatus::Connecting;
        // If the status is no longer Connecting, it stays untouched; the exchange then only writes
        // the value it found into the local variable, which is not read again.
        connection.status.compare_exchange_strong(connecting, ConnectionStatus::Connected);
        sendDeviceStatusInfo(id, "Device connected");
    } catch (const std::exception&) {
        connection.status = ConnectionStatus::Failed;
        logInfo("Failed to initialize connection");
        notifyError(kUnexpectedError);
        return;
    }

    // Holds this thread until the session ends. After a lost link leaveOpen is not called, so the
    // guard closes the channels as init returns.
    if (runReceiveLoop(connection) == ReceiveLoopEnd::LinkLost) {
        endConnectionAfterLostLink(connection);
        logInfo("Listener thread stopped.");
        return;
    }
    // Stopped by a detach (or a new attach): it ends the headset's session on these channels.
    channels.leaveOpen();
    // Within init only this path sets the flag, so neither a procedure that ended early nor a lost
    // link does.
    receivedUntilStopped_ = true;
    sendDeviceStatusInfo(id, "disconnected");
    logInfo("Listener thread stopped.");
}

}  // namespace ostrelle
