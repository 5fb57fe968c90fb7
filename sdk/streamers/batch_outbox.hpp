#pragma once
// Batches on their way to the page, sent one after the other by a thread of their own, so the
// thread that hands a batch in never waits for the page.
//
// Threads: push from any delivering thread; waitUntilSent from the thread of the device API calls
// (never a delivering thread); the send function only on the outbox's own thread. mutex_ is held to
// queue, take or count a batch, never while a batch is sent.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "protocols/packet.hpp"

namespace ostrelle {

using PacketBatch = std::vector<std::shared_ptr<Packet>>;

class BatchOutbox {
public:
    // Batches waiting beyond this (a page that stopped taking them) push the oldest out, with a log line.
    static constexpr std::size_t kDefaultLimit = 100;

    explicit BatchOutbox(std::function<void(PacketBatch)> send, std::size_t limit = kDefaultLimit);
    // Sends what is still queued, then ends the thread.
    ~BatchOutbox();
    BatchOutbox(const BatchOutbox&) = delete;
    BatchOutbox& operator=(const BatchOutbox&) = delete;

    // Queues the batch behind every batch pushed before it; returns at once.
    void push(PacketBatch batch);
    // Returns once every batch pushed before the call has been sent (or pushed out).
    void waitUntilSent();

private:
    void run();

    std::function<void(PacketBatch)> send_;
    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PacketBatch> queue_;
    std::uint64_t pushed_ = 0;  // batches pushed so far
    std::uint64_t done_ = 0;    // batches sent or pushed out so far
    bool stopping_ = false;
    std::thread thread_;  // last: started once everything above exists
};

}  // namespace ostrelle
