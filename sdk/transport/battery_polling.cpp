// Battery polling of the two-byte families: their headsets report the level only when asked, and
// the answer comes back through the data stream (see command_event_handler.cpp).
#include <pthread.h>
#include <exception>
#include <thread>

#include "logging/logger.hpp"
#include "records/connection.hpp"
#include "transport/command_bytes.hpp"
#include "transport/listener.hpp"

namespace ostrelle {

void Listener::startBatteryPolling(Connection& connection) {
    logInfo("Starting battery polling for Drussel device");
    std::lock_guard lock(pollingMutex_);
    if (batteryPollingThread.joinable()) return;  // one polling thread per listener
    // A stop raised before this point is followed by a closeChannels that takes this lock after us
    // and would find no thread to end: so no thread is started.
    if (connection.stopRequested.load()) {
        logInfo("Battery polling not started: the connection is stopping");
        return;
    }
    pollingStopRequested = false;
    batteryPollingThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "battery-poll");
        batteryPollingLoop();
    });
}

void Listener::stopBatteryPolling() {
    logInfo("Stopping battery polling thread");
    // Joined under the lock (the polling thread never takes it), so no start slips in between the
    // stop flag and the join.
    std::lock_guard lock(pollingMutex_);
    pollingStopRequested = true;
    if (batteryPollingThread.joinable()) {
        batteryPollingThread.join();
        logInfo("Battery polling thread joined");
    }
}

bool Listener::isBatteryPolling() const {
    std::lock_guard lock(pollingMutex_);
    return batteryPollingThread.joinable();
}

void Listener::batteryPollingLoop() {
    logInfo("Battery polling thread started - will poll every 3 minutes");
    const auto pause = [this](std::chrono::milliseconds length) {
        if (!pollingStopRequested.load()) std::this_thread::sleep_for(length);
    };
    while (!pollingStopRequested.load()) {
        try {
            logDebug("Sending battery level request...");
            logTrace("Sending battery level command");
            if (sendCommand(ESP32_GET_BATTERY_LEVEL_COMMAND)) {
                logInfo("Battery level request sent successfully");
                for (int i = 0; i < timings_.batteryPollPauses && !pollingStopRequested.load(); ++i) {
                    std::this_thread::sleep_for(timings_.batteryPollPause);
                }
            } else {
                logInfo("Battery level request failed");
                pause(timings_.batteryRetryPause);
            }
        } catch (const std::exception& error) {
            logInfo(std::string("Exception in battery polling: ") + error.what());
            pause(timings_.batteryRetryPause);
        } catch (...) {
            logInfo("Unknown exception in battery polling");
            pause(timings_.batteryRetryPause);
        }
    }
    logInfo("Battery polling thread stopped");
}

}  // namespace ostrelle
