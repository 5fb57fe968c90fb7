#pragma once
// The per-device record that the connection thread, the decoders and the streamers share.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "records/connect_options.hpp"
#include "records/connection_status.hpp"
#include "records/receive_queue.hpp"

namespace ostrelle {

class Listener;
class Streamer;
// The packet sinks of one connection, in delivery order.
using StreamerList = std::vector<std::shared_ptr<Streamer>>;

class Connection {
public:
    Connection(ConnectionStatus initialStatus, std::string id, ConnectOptions connectOptions);

    // A connection thread still running is asked to stop and joined first, so a record left at
    // exit never ends the process. (The device API stops its threads properly before that.)
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Written by the device API and the connection thread, read by the delivering threads.
    std::atomic<ConnectionStatus> status;
    std::string deviceId;
    std::string name;  // the device's name in the system's list when it was attached
    ConnectOptions options;
    // The connection thread: made by the device API once the record is in the table, joined by
    // whoever erases the record.
    std::thread thread;
    // Start of the current recording in 100-ns ticks since 1970; 0 = not set yet.
    std::atomic<std::int64_t> recordingStart{0};
    // Created empty with the record. Changed only under the connections table's exclusive lock
    // and traversed under its shared lock (see ConnectionTable).
    std::shared_ptr<StreamerList> streamers = std::make_shared<StreamerList>();
    // Set to end the receive loop; whoever sets it wakes receiveQueue (requestReceiveStop).
    std::atomic<bool> stopRequested{false};
    // Chunks from the transport not yet framed by the connection thread.
    ReceiveQueue receiveQueue;
    // The transport of this connection; stored by the connection thread under the connections
    // table's exclusive lock and read through ConnectionTable::listenerOf. Declared after the queue
    // it fills, so it goes first: its reader is gone before the queue is.
    std::shared_ptr<Listener> listener;

    // The main model's first hardware counter of this connection; empty until its first frame.
    std::optional<std::uint8_t> firstHardwareCounter() const;
    // Keeps the first counter offered and ignores every later one.
    void rememberFirstHardwareCounter(std::uint8_t counter);

    void resetRecordingStart();

    // The headset's own firmware version, as it reported it while connecting; empty until then.
    std::string firmwareVersion() const;
    void setFirmwareVersion(std::string version);

private:
    mutable std::mutex firmwareMutex_;  // firmwareVersion_
    std::string firmwareVersion_;
    static constexpr std::int32_t kNoCounter = -1;
    std::atomic<std::int32_t> firstCounter_{kNoCounter};
};

}  // namespace ostrelle
