/*
 * Builds the byte sequences sent to a headset, picks single values out of its answers, and runs
 * the exchanges that start a session, set the clock, and stop or delete a session.
 * sendStartCommands branches on the protocol name and, for ProtocolStrova, on the session type.
 * The steps go through sendCommand, whose empty result counts as a failed step. Answers are read
 * in two layouts: the flag, battery and count readers look at bytes 9 and 10, while acknowledged
 * commands carry their status in byte 4.
 */
#include "transport/headset_commands.hpp"

#include <ctime>
#include <exception>
#include <stdexcept>

#include "logging/logger.hpp"
#include "records/connection.hpp"
#include "records/notifications.hpp"
#include "transport/clock_text.hpp"
#include "transport/command_bytes.hpp"
#include "transport/listener.hpp"
#include "transport/protocol_family.hpp"

namespace ostrelle {

namespace {

constexpr std::uint8_t kAcknowledged = 0xF1;
constexpr const char* kUnexpectedError = "Unexpected error, please detach and try again";

}  // namespace

std::vector<std::uint8_t> buildCommand(const std::vector<std::uint8_t>& header,
                                       const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> command = header;
    command.insert(command.end(), payload.begin(), payload.end());
    return command;
}

// Breaks one instant down as local time and as UTC, then reads both back with mktime as if they
// were local; the gap between the two results is the offset. In a zone at UTC+1 with summer time
// in force, 12:00 UTC is 14:00 local, which reads back as 12:00 UTC. The UTC fields, read as 12:00
// standard time, give 11:00 UTC, so the answer is 60. A failed conversion answers 0, the same
// value as a zone at UTC.
std::int64_t getUtcOffsetMinutes() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::tm utc{};
    if (::localtime_r(&now, &local) == nullptr || ::gmtime_r(&now, &utc) == nullptr) return 0;
    utc.tm_isdst = 0;  // read back as standard time, so daylight saving drops out of the difference
    const std::time_t localSeconds = std::mktime(&local);
    const std::time_t utcSeconds = std::mktime(&utc);
    return static_cast<std::int64_t>(localSeconds - utcSeconds) / 60;
}

std::vector<std::uint8_t> buildClockPayloadAt(std::int64_t nowSeconds, std::int16_t utcOffsetMinutes) {
    const auto now = static_cast<std::time_t>(nowSeconds);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) throw std::runtime_error("Cannot convert the time to local time");
    // The headset adds the offset to bytes 0-3 to get its wall clock; the offset it is given is the
    // standard one, so bytes 0-3 carry any daylight-saving bias.
    const std::int64_t wallClock = nowSeconds + local.tm_gmtoff;
    // tm_gmtoff includes daylight saving, while the offset passed in need not. With tm_gmtoff 7200
    // and an offset of 60 minutes, seconds becomes now + 3600, and the headset's own addition of
    // 3600 arrives at now + 7200.
    const auto seconds = static_cast<std::uint32_t>(wallClock - std::int64_t{utcOffsetMinutes} * 60);
    // Going through the unsigned type keeps the two's complement bits of a western offset: -300
    // becomes 0xFED4 and is sent as D4 FE.
    const auto offset = static_cast<std::uint16_t>(utcOffsetMinutes);
    return {static_cast<std::uint8_t>(seconds),       static_cast<std::uint8_t>(seconds >> 8),
            static_cast<std::uint8_t>(seconds >> 16), static_cast<std::uint8_t>(seconds >> 24),
            static_cast<std::uint8_t>(offset & 0xFF), static_cast<std::uint8_t>(offset >> 8)};
}

std::vector<std::uint8_t> buildClockPayload(std::int16_t utcOffsetMinutes) {
    return buildClockPayloadAt(static_cast<std::int64_t>(std::time(nullptr)), utcOffsetMinutes);
}

// Index 9 is read only once the size is known to reach it, so a short answer counts as a flag that
// is not set.
bool isResponseFlagSet(std::span<const std::uint8_t> response) { return response.size() >= 10 && response[9] == 1; }

// The byte is unsigned, so a real level is 0 to 255 and can't be mistaken for -1.
int getBatteryLevelFromResponse(std::span<const std::uint8_t> response) {
    return response.size() >= 10 ? response[9] : -1;
}

int getConnectedCountFromResponse(std::span<const std::uint8_t> response) {
    return response.size() >= 11 ? response[10] : -1;
}

// The -1 of getConnectedCountFromResponse needs its own test, because it would otherwise pass as
// being at most 1.
bool isConnectedCountOk(int count) { return count != -1 && count <= 1; }

// The -1 that stands for a missing level fails here as well, so a caller that wants to let a
// missing answer pass has to test for it first.
bool isBatteryLevelOk(int level) { return level > 19; }

namespace {

std::vector<std::uint8_t> updateClockCommand(const std::vector<std::uint8_t>& header) {
    return buildCommand(header, buildClockPayload(static_cast<std::int16_t>(getUtcOffsetMinutes())));
}

}  // namespace

void Listener::sendStartCommands(Connection& connection) {
    const std::string name = protocol_->getName();
    if (answersInDataStream(name)) {
        try {
            connection.status = ConnectionStatus::Connected;
            logInfo("Updated connection status to 'connected'");
            // A stop requested during the pause ends the start phase before any command is sent.
            if (pauseUnlessStopped(connection, timings_.startCommandPause)) return;
            syncClock();
        } catch (...) {
            logInfo("Unknown exception in connection status update");
            notifyError(kUnexpectedError);
        }
        return;
    }
    // Any other protocol name leaves without sending a command or touching the status.
    if (name != "ProtocolStrova") return;
    try {
        // A session stopped before this point must not be started; it ends as failed, and the
        // headset gets no command.
        if (connection.status.load() == ConnectionStatus::Stopped) {
            logInfo("Session is stopped. Not starting connection.");
            connection.status = ConnectionStatus::Failed;
            notifyError(kUnexpectedError);
            return;
        }
        if (connection.options.sessionType == SessionType::Metrics) {
            sendMetricsStartCommands(connection);
        } else {
            sendRawStartCommands(connection);
        }
    } catch (...) {
        // A command that goes unanswered does not lead here, since the two helpers only report it
        // and carry on. Exceptions do, such as the one buildClockPayload throws when local time
        // cannot be had.
        logInfo("Exception in sendStartCommands");
        connection.status = ConnectionStatus::Failed;
        notifyError(kUnexpectedError);
    }
}

// No step here depends on the success of an earlier one, except that the clock is updated only
// after the headset has answered the clock query. A failed calibration or clock sync still leads
// on to start_session, which comes last because it sets the data flowing.
void Listener::sendMetricsStartCommands(Connection& connection) {
    const std::string& id = connection.deviceId;
    logInfo("Metrics session: syncing clock then sending start_session");
    sendDeviceStatusInfo(id, "[CMD] Syncing device clock…");
    if (sendCommand(BLE_GET_CLOCK_COMMAND)) {
        const bool updated = sendCommand(updateClockCommand(BLE_UPDATE_CLOCK_HEADER)).has_value();
        sendDeviceStatusInfo(id, updated ? "[CMD] Clock sync: OK ✓" : "[CMD] Clock sync: TIMEOUT");
    } else {
        sendDeviceStatusInfo(id, "[CMD] Clock GET timed out — proceeding without sync");
    }
    sendDeviceStatusInfo(id, "[CMD] Seeding calibration with default population values…");
    sendDeviceStatusInfo(id, setCalibration() ? "[CMD] set_calibration: OK ✓"
                                              : "[CMD] set_calibration: failed — focus accuracy may be reduced");
    sendDeviceStatusInfo(id, "[CMD] Sending start_session (connect)...");
    sendDeviceStatusInfo(id, startSession() ? "[CMD] start_session: OK — P2 data flowing"
                                            : "[CMD] start_session: failed — check BLE connection");
}

// Queries the EEG mode, enables it if needed, syncs the clock and finally turns on raw mode. A
// failed step is reported and the next one still runs; only a stop request, noticed in the pauses
// between steps, cuts the sequence short.
void Listener::sendRawStartCommands(Connection& connection) {
    const std::string& id = connection.deviceId;
    logInfo("Sending get_eeg_mode command...");
    sendDeviceStatusInfo(id, "[CMD] Sending get_eeg_mode…");
    const CommandResult eegMode = sendCommand(GET_EEG_MODE_COMMAND);
    // The pause comes before the answer is looked at, so after a stop request neither the result
    // is reported nor enable_eeg sent.
    if (pauseUnlessStopped(connection, timings_.startCommandPause)) return;
    if (eegMode) {
        logInfo("get_eeg_mode command responded successfully");
        sendDeviceStatusInfo(id, "[CMD] get_eeg_mode: OK ✓");
        // An answer too short to hold the flag reads as disabled, so enable_eeg is sent in that
        // case too.
        if (isResponseFlagSet(*eegMode)) {
            logInfo("EEG is enabled, no need to send enable_eeg command");
            sendDeviceStatusInfo(id, "[CMD] EEG already enabled — skipping enable_eeg");
        } else {
            logInfo("EEG is disabled, sending enable_eeg command");
            sendDeviceStatusInfo(id, "[CMD] EEG disabled — sending enable_eeg…");
            if (sendCommand(ENABLE_EEG_COMMAND)) {
                logInfo("enable_eeg command responded successfully");
                sendDeviceStatusInfo(id, "[CMD] enable_eeg: OK ✓");
            } else {
                logInfo("enable_eeg command did not respond successfully");
                sendDeviceStatusInfo(id, "[CMD] enable_eeg: TIMEOUT ✗");
            }
        }
    } else {
        logInfo("get_eeg_mode command did not respond successfully");
        sendDeviceStatusInfo(id, "[CMD] get_eeg_mode: TIMEOUT ✗");
    }

    if (pauseUnlessStopped(connection, timings_.startCommandPause)) return;
    sendDeviceStatusInfo(id, "[CMD] Sending get_clock / update_clock…");
    // A failed sync is said as such rather than reported complete.
    sendDeviceStatusInfo(id, syncClock() ? "[CMD] Clock sync complete ✓" : "[CMD] Clock sync failed ✗");
    if (pauseUnlessStopped(connection, timings_.startCommandPause)) return;

    sendDeviceStatusInfo(id, "[CMD] Sending enable_raw_mode — this gates EEG data flow…");
    logInfo("Sending enable_raw_mode command...");
    if (sendCommand(ENABLE_RAW_MODE_COMMAND)) {
        logInfo("enable_raw_mode command responded successfully");
        sendDeviceStatusInfo(id, "[CMD] enable_raw_mode: OK ✓ — EEG data should now flow");
    } else {
        logInfo("enable_raw_mode command did not respond successfully");
        sendDeviceStatusInfo(id, "[CMD] enable_raw_mode: TIMEOUT ✗ — EEG data will NOT flow");
    }
}

// Families that answer in the data stream get the update alone. The others are asked for their
// clock first, and without an answer to that the update is not sent and the sync counts as failed.
bool Listener::syncClock() {
    if (answersInDataStream(protocol_->getName())) {
        logInfo("Sending update_clock command...");
        if (sendCommand(updateClockCommand(ESP32_UPDATE_CLOCK_HEADER))) {
            logInfo("update_clock command responded successfully - clock handling now done via event bus");
            return true;
        }
        logInfo("update_clock command did not respond successfully");
        return false;
    }
    logInfo("Sending get_clock command...");
    const CommandResult clock = sendCommand(GET_CLOCK_COMMAND);
    if (!clock) {
        logInfo("get_clock command did not respond successfully");
        return false;
    }
    logInfo("get_clock command responded successfully: ");
    logInfo(parseClockTimestamp(*clock, 9));
    logInfo("Sending update_clock command");
    // The payload is computed here, after the get_clock exchange, so the time spent waiting for
    // that answer does not make it stale.
    const CommandResult updated = sendCommand(updateClockCommand(UPDATE_CLOCK_HEADER));
    if (!updated) {
        logInfo("update_clock did not respond successfully");
        return false;
    }
    logInfo("update_clock command responded successfully:");
    logInfo(parseClockTimestamp(*updated, 9));
    return true;
}

// True needs both an answer and F1 in byte 4; an answer with another status is logged as failed,
// and a missing one returns before the ACK line is logged. The name serves the log only and does
// not affect what is sent.
bool Listener::sendAcknowledgedCommand(const std::vector<std::uint8_t>& command, const std::string& name) {
    logInfo("Sending " + name + " command...");
    const CommandResult response = sendCommand(command);
    if (!response) return false;
    const bool success = response->size() >= 5 && (*response)[4] == kAcknowledged;
    if (!success && name == "set_calibration") logDebug("set_calibration failed with error code");
    logInfo(name + " ACK: " + (success ? "success" : "failed"));
    return success;
}

bool Listener::setCalibration() { return sendAcknowledgedCommand(BLE_SET_CALIBRATION_COMMAND, "set_calibration"); }

bool Listener::startSession() { return sendAcknowledgedCommand(BLE_START_SESSION_COMMAND, "start_session"); }

bool Listener::stopSession() { return sendAcknowledgedCommand(BLE_STOP_SESSION_COMMAND, "stop_session"); }

// Whatever answer sendCommand returns counts as success; no status byte is examined here.
bool Listener::disableRawMode() {
    logInfo("Sending disable_raw_mode command...");
    return sendCommand(DISABLE_RAW_MODE_COMMAND).has_value();
}

// Works in two exchanges: the first asks for the stored session, the second sends its two id bytes
// back in a delete command. True means that no stored session remains to delete, so a headset that
// had none also answers true.
bool Listener::deleteLastSession() {
    logInfo("deleteLastSession: fetching session ID from headset...");
    const CommandResult info = sendCommand(BLE_GET_SESSION_INFO_COMMAND);
    // The test for a missing answer must come first, before the result is dereferenced. Eight
    // bytes are required because indexes up to 7 are read below.
    if (!info || info->size() < 8 || (*info)[4] != kAcknowledged) {
        logInfo("deleteLastSession: failed to get session ID (timeout or unexpected response)");
        return false;
    }
    if ((*info)[5] != 1) {
        logInfo("deleteLastSession: no session stored on headset — nothing to delete");
        return true;
    }
    // The id bytes are copied in the order they arrived, so no byte order has to be assumed.
    const std::vector<std::uint8_t> remove = buildCommand(DELETE_SESSION_HEADER, {(*info)[6], (*info)[7]});
    logDebug("deleteLastSession: deleting stored session");
    const CommandResult response = sendCommand(remove);
    const bool success = response && response->size() >= 5 && (*response)[4] == kAcknowledged;
    logInfo(std::string("deleteLastSession: ") + (success ? "success" : "failed / timeout"));
    return success;
}

}  // namespace ostrelle
