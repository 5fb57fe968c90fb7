/*
 * Ends a device record's thread on destruction and gives threads access to its shared values,
 * through atomics for counter and recording start and a mutex for the firmware text.
 */
#include "records/connection.hpp"

#include <utility>

namespace ostrelle {

Connection::Connection(ConnectionStatus initialStatus, std::string id, ConnectOptions connectOptions)
    : status(initialStatus), deviceId(std::move(id)), options(std::move(connectOptions)) {}

Connection::~Connection() {
    if (!thread.joinable()) return;
    stopRequested.store(true);
    // The flag is set before the wake, so a thread waiting on the queue finds the request;
    // otherwise the join could wait forever.
    receiveQueue.wakeAll();
    thread.join();
}

std::optional<std::uint8_t> Connection::firstHardwareCounter() const {
    const std::int32_t value = firstCounter_.load();
    if (value == kNoCounter) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

void Connection::rememberFirstHardwareCounter(std::uint8_t counter) {
    std::int32_t expected = kNoCounter;
    // Succeeds only while the value is still -1, so of two racing callers one wins and the other
    // changes nothing.
    firstCounter_.compare_exchange_strong(expected, counter);
}

void Connection::resetRecordingStart() { recordingStart.store(0); }

std::string Connection::firmwareVersion() const {
    std::lock_guard lock(firmwareMutex_);
    return firmwareVersion_;
}

void Connection::setFirmwareVersion(std::string version) {
    std::lock_guard lock(firmwareMutex_);
    firmwareVersion_ = std::move(version);
}

}  // namespace ostrelle
