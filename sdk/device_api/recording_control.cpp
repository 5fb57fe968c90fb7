// Starting and stopping a device's recording: a CSV streamer joins the connection's streamers
// while the status is "recording".
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <thread>

#include "device_api/device_api_impl.hpp"
#include "device_api/recording_file_path.hpp"
#include "device_api/retry_notice.hpp"
#include "logging/logger.hpp"
#include "protocols/protocol_strova.hpp"
#include "records/connection.hpp"
#include "records/connection_table.hpp"
#include "records/notifications.hpp"
#include "streamers/csv_streamer.hpp"
#include "streamers/packet_delivery.hpp"
#include "streamers/streamer.hpp"
#include "transport/listener.hpp"

namespace ostrelle {

namespace {

// A stop with one CSV streamer that flushes without error sleeps 500 + 200 = 700 ms in all, with
// operationMutex_ held, so other operations that take the mutex wait that long.
constexpr auto kStopSettlePause = std::chrono::milliseconds(500);
constexpr auto kAfterCsvFlushPause = std::chrono::milliseconds(200);

// Creates the recording file, refusing one that already exists.
void createRecordingFile(const std::string& path) {
    // O_EXCL together with O_CREAT makes the existence check and the creation one step, so a file
    // that appears at the last moment is refused rather than overwritten. The descriptor is closed
    // straight away; the streamer gets the path instead.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        logInfo("Failed to create recording file at: " + path);
        throw std::runtime_error("Failed to create recording file");
    }
    ::close(descriptor);
}

}  // namespace

// The lock lives inside the operation passed to runOrAskToRetry, so a thrown exception releases
// operationMutex_ before the user is notified.
bool DeviceApiImpl::startRecording(const char* deviceId, const char* path, const char* sessionName) {
    return runOrAskToRetry("ERROR: Exception in startRecording: ", "ERROR: Unknown exception in startRecording", [&] {
        std::lock_guard operation(operationMutex_);
        return startRecordingLocked(deviceId, path, sessionName);
    });
}

// Needs operationMutex_. The checks come first and change nothing; then folder, file and streamer
// are made, and the status turns to Recording last. An exception from creating the folder or the
// file therefore leaves the status as it was and no streamer attached.
bool DeviceApiImpl::startRecordingLocked(const std::string& deviceId, const std::string& path,
                                         const std::string& sessionName) {
    logInfo("=== startRecording: Beginning recording setup ===");
    logInfo("Path received: " + path);
    logInfo("Session name received: " + sessionName);
    logInfo("Looking up device in connections");
    ConnectionTable& table = ConnectionTable::instance();
    Connection* record = findRecordOrNotify(deviceId);
    if (!record) return false;
    logDebug("Found device in connections");
    // Read once, so the log line and both checks below judge the same value even if another thread
    // changes the status meanwhile.
    const ConnectionStatus status = record->status.load();
    logInfo("Current connection status: " + std::string(connectionStatusText(status)));
    // Tested before the Connected check, which would otherwise turn a recording device away with
    // the wrong message.
    if (status == ConnectionStatus::Recording) {
        logInfo("ERROR: Device is already recording");
        notifyError("Device is already recording");
        return false;
    }
    // A device that is not streaming would give an empty recording that looks like a good one.
    if (status != ConnectionStatus::Connected) {
        logInfo("ERROR: Device is not connected");
        notifyError("Device is not connected");
        return false;
    }
    // An empty folder would put the file in the root directory: session "walk" would become
    // "/walk_" plus the hex digits and ".csv".
    if (path.empty()) {
        logInfo("ERROR: No recording folder given");
        notifyError(kTryAgain);
        return false;
    }
    const std::string filePath = recordingFilePath(path, sessionName);
    logInfo("Generated file path: " + filePath);
    logInfo("Creating directory");
    // Must come before the file is created, since open makes no missing parent folders. A folder
    // that already exists is accepted; a failure throws and ends the start with false.
    deviceManager_->createDirectory(path);
    logInfo("Creating recording file");
    createRecordingFile(filePath);
    logInfo("Creating CSV streamer");
    table.appendStreamer(deviceId, std::make_shared<CSVStreamer>(filePath, *record));
    logInfo("CSV streamer created successfully");
    // A record without a listener skips this. The cast gives null for other protocol families and
    // for a null protocol, so those skip the counter too.
    if (const auto listener = table.listenerOf(deviceId)) {
        if (auto* strova = dynamic_cast<ProtocolStrova*>(listener->getProtocol().get())) {
            logInfo("Resetting Strova recording packet counter");
            strova->clearRecordingCounter();
        }
    }
    // Done before the status changes, so code that acts on Recording does not meet the previous
    // recording's start.
    record->resetRecordingStart();
    record->status = ConnectionStatus::Recording;
    logInfo("Recording status set to 'recording'");
    logInfo("=== startRecording: Recording setup complete ===");
    notifySuccess("Started recording");
    return true;
}

bool DeviceApiImpl::stopRecording(const char* deviceId) {
    return runOrAskToRetry("ERROR: Exception in stop_recording: ", "ERROR: Unknown exception in stop_recording", [&] {
        std::lock_guard operation(operationMutex_);
        logInfo("=== stopRecording: Beginning recording cleanup ===");
        return stopRecordingLocked(deviceId);
    });
}

// Needs operationMutex_. Takes the status from Recording through Stopped back to Connected; in
// between it waits, flushes every streamer of the device and then removes the CSV streamer. A
// device in any other status is refused with nothing changed.
bool DeviceApiImpl::stopRecordingLocked(const std::string& deviceId) {
    logDebug("Looking up device in connections");
    ConnectionTable& table = ConnectionTable::instance();
    Connection* record = findRecordOrNotify(deviceId);
    if (!record) return false;
    logDebug("Found device in connections");
    logInfo("Current connection status: " + std::string(connectionStatusText(record->status.load())));
    if (record->status.load() != ConnectionStatus::Recording) {
        logInfo("ERROR: Device is not currently recording");
        notifyError("Device is not currently recording");
        return false;
    }
    record->status = ConnectionStatus::Stopped;
    logInfo("Status changed from recording to stopped");
    // The status has already left Recording, so this pause gives other threads that still saw
    // Recording time to finish before the flush.
    std::this_thread::sleep_for(kStopSettlePause);
    logInfo("Stopping recording");
    logInfo("Handling streamers");
    try {
        // Works on a copy of the list, so the table need not stay locked during the flushes and
        // the pause; the shared pointers in it keep each streamer alive meanwhile.
        const StreamerList streamers = table.copyStreamers(deviceId);
        logInfo("Current number of streamers: " + std::to_string(streamers.size()));
        logInfo("Starting to flush all streamers");
        for (const auto& streamer : streamers) {
            if (!streamer) {
                logInfo("Found null streamer in list");
                continue;
            }
            // Caught for each streamer separately, so one failed flush neither stops the remaining
            // ones nor prevents the removal of the CSV streamer below.
            try {
                logInfo("Flushing " + streamer->name);
                streamer->flush();
                logInfo("Successfully flushed " + streamer->name);
                if (streamer->name == "CSVStreamer") {
                    logInfo("Wait after streamer flush to ensure file operations complete");
                    std::this_thread::sleep_for(kAfterCsvFlushPause);
                }
            } catch (const std::exception& error) {
                logInfo(std::string("Error flushing streamer: ") + error.what());
            }
        }
        logInfo("All streamers have been flushed");
        logInfo("Removing CSV streamer");
        // Comes after the flush loop, so the CSV streamer is flushed while it is still attached to
        // the device.
        removeStreamer("CSVStreamer", deviceId);
        logInfo("CSV streamer removed");
    } catch (const std::exception& error) {
        // Handled here so that the status still goes back below. If the exception left this
        // method, the device would stay Stopped, and startRecordingLocked would refuse it as not
        // connected.
        logInfo(std::string("ERROR: Failed to handle streamers: ") + error.what());
        notifyError(kTryAgain);
    }
    // A link lost meanwhile has ended the connection as "failed", and it stays so.
    ConnectionStatus stopped = ConnectionStatus::Stopped;
    // Swaps only if the status is still Stopped. If another thread set Failed during the pauses,
    // the exchange leaves the record alone and merely copies Failed into the local variable.
    record->status.compare_exchange_strong(stopped, ConnectionStatus::Connected);
    logInfo("Recording status set to 'connected'");
    logInfo("=== stopRecording: Recording cleanup complete ===");
    notifySuccess("Stopped recording");
    return true;
}

void DeviceApiImpl::removeStreamer(const std::string& name, const std::string& deviceId) {
    ConnectionTable& table = ConnectionTable::instance();
    if (!table.find(deviceId)) return;
    logInfo("Current number of streamers before: " + std::to_string(table.copyStreamers(deviceId).size()));
    // Drops the table's hold on the streamer, not necessarily the object: during a stop, the list
    // copied by stopRecordingLocked still owns it until that try block ends.
    removeStreamers(table, deviceId, name);
    logInfo("Current number of streamers after: " + std::to_string(table.copyStreamers(deviceId).size()));
}

}  // namespace ostrelle
