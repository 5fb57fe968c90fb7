#pragma once
// Carries a connection's packets to the page in batches: a batch leaves when it reaches 500
// packets or when 300 ms have passed since the last one left. There is no timer: the decision is
// taken as each packet is appended, and flush sends what waits. Taken batches go to an outbox whose
// own thread sends them in the order they were taken, so a delivering thread never waits for the
// page (nor holds the connections table's lock while the page works).
//
// Threads: handlePacket on the delivering threads, flush on the thread of the device API calls,
// the send function on the outbox's thread. batchMutex_ is held to append, decide, take and queue
// a batch (then the outbox's own lock), never while a batch is sent.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "streamers/batch_outbox.hpp"
#include "streamers/streamer.hpp"

namespace ostrelle {

using SendPacketsFunction = std::function<void(PacketBatch)>;
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

class SubscribersStreamer : public Streamer {
public:
    static constexpr std::size_t kDefaultBatchLimit = 500;
    static constexpr std::chrono::nanoseconds kSendInterval{300'000'000};

    // clock gives "now" for the batch interval; the steady clock by default.
    SubscribersStreamer(SendPacketsFunction sendFunction, Connection& connection,
                        SteadyNow clock = std::chrono::steady_clock::now);

    // A send function that hands each batch to callback, or logs that there is none.
    static SendPacketsFunction createSendPacketsFunction(std::function<void(const PacketBatch&)> callback);

    void handlePacket(const std::shared_ptr<Packet>& packet) override;
    // Sends the waiting batch when the status is accepted (otherwise keeps it), and returns once
    // every batch taken so far has been sent.
    void flush() override;

private:
    // On the outbox's thread: drops null entries (with a warning) and sends the rest; catches
    // whatever the send throws.
    void sendBatch(PacketBatch batch);

    SteadyNow clock_;
    PacketBatch batch_;
    std::chrono::steady_clock::time_point lastSendTime_;
    std::mutex batchMutex_;  // batch_ and lastSendTime_
    SendPacketsFunction sendPackets_;
    Connection& connection_;
    const std::size_t batchLimit_ = kDefaultBatchLimit;
    BatchOutbox outbox_;  // last: its thread uses the members above and ends before they go
};

}  // namespace ostrelle
