#include "transport/battery_poller.hpp"

#include <pthread.h>

#include <exception>
#include <string>
#include <utility>

#include "logging/logger.hpp"
#include "records/connection.hpp"

namespace ostrelle {

BatteryPoller::BatteryPoller(std::function<bool()> sendBatteryCommand, const platform::PlatformTimings& timings)
    : sendBatteryCommand_(std::move(sendBatteryCommand)), timings_(timings) {}

BatteryPoller::~BatteryPoller() {
    if (isPolling()) stop();
}

void BatteryPoller::start(const Connection& connection) {
    logInfo("Starting battery polling for Drussel device");
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;  // one polling thread at a time
    // A stop raised before this point is followed by a closeChannels that takes this lock after us
    // and would find no thread to end: so no thread is started.
    if (connection.stopRequested.load()) {
        logInfo("Battery polling not started: the connection is stopping");
        return;
    }
    stopRequested_ = false;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "battery-poll");
        pollingLoop();
    });
}

void BatteryPoller::stop() {
    logInfo("Stopping battery polling thread");
    // Joined under the lock (the polling thread never takes it), so no start slips in between the
    // stop flag and the join.
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    if (thread_.joinable()) {
        thread_.join();
        logInfo("Battery polling thread joined");
    }
}

bool BatteryPoller::isPolling() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

void BatteryPoller::pause(std::chrono::milliseconds length) const {
    if (!stopRequested_.load()) std::this_thread::sleep_for(length);
}

void BatteryPoller::pollingLoop() {
    logInfo("Battery polling thread started - will poll every 3 minutes");
    while (!stopRequested_.load()) {
        try {
            logDebug("Sending battery level request...");
            logTrace("Sending battery level command");
            if (sendBatteryCommand_()) {
                logInfo("Battery level request sent successfully");
                for (int i = 0; i < timings_.batteryPollPauses && !stopRequested_.load(); ++i) {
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
