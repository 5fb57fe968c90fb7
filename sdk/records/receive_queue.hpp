#pragma once
// The chunks a transport delivered for one connection and that the connection thread has not
// framed yet. The delivering thread pushes; the connection thread takes one chunk at a time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "records/received_chunk.hpp"

namespace ostrelle {

class ReceiveQueue {
public:
    ReceiveQueue() = default;
    ReceiveQueue(const ReceiveQueue&) = delete;
    ReceiveQueue& operator=(const ReceiveQueue&) = delete;

    // Queues the chunk and wakes one waiter (after the lock is released).
    void push(ReceivedChunk chunk);
    // Waits with no time limit for a chunk or for stop; absent once stop is set, even when chunks
    // are still queued.
    std::optional<ReceivedChunk> waitAndTake(const std::atomic<bool>& stop);
    // Waits until stop is set or the time has passed; true when stop is set.
    bool waitForStop(const std::atomic<bool>& stop, std::chrono::milliseconds limit);
    // Wakes every waiter so it sees a stop flag that was just set.
    void wakeAll();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<ReceivedChunk> chunks_;
};

}  // namespace ostrelle
