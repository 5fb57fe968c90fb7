#pragma once
// Battery polling of the two-byte families: their headsets report the level only when asked, and the
// answer comes back through the data stream (see command_event_handler.cpp). One polling thread at a
// time sends the battery command every period until it is stopped.
//
// Threads: start and stop run on any thread but the polling one (the connection thread starts it, the
// thread that closes the channels or destroys the listener stops it); the polling thread only sends.
// One lock, mutex_, guards the thread's handle and is held while the thread is joined (the polling
// thread never takes it), so a start racing a stop never leaves a thread behind.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/timings.hpp"

namespace ostrelle {

class Connection;

class BatteryPoller {
public:
    // sendBatteryCommand runs on the polling thread and answers whether the command went out; it must
    // stay callable until stop has returned.
    BatteryPoller(std::function<bool()> sendBatteryCommand, const platform::PlatformTimings& timings);
    // Stops and joins the polling thread.
    ~BatteryPoller();
    BatteryPoller(const BatteryPoller&) = delete;
    BatteryPoller& operator=(const BatteryPoller&) = delete;

    // Starts the polling thread unless one runs or the connection was asked to stop (whoever stops it
    // closes the channels next, which stops the polling).
    void start(const Connection& connection);
    // Not from the polling thread.
    void stop();
    bool isPolling() const;

private:
    void pollingLoop();
    void pause(std::chrono::milliseconds length) const;

    std::function<bool()> sendBatteryCommand_;
    const platform::PlatformTimings& timings_;
    mutable std::mutex mutex_;  // thread_
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
};

}  // namespace ostrelle
