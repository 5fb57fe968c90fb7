#pragma once
// The consumers an outlet currently feeds: a push goes to each of their queues, and one preparing
// thread keeps their spare blocks ready.
//
// Threads: connection threads add and remove queues, pushers push, the outlet closes. mutex_ is
// taken before a queue's own lock and before the preparer's.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "block_preparer.hpp"
#include "consumer_queue.hpp"

namespace ostrelle::lsl {

class ConsumerSet {
public:
    // Adds a queue; false once the set is closed (the queue is then closed too).
    bool add(const std::shared_ptr<ConsumerQueue>& queue);
    void remove(const std::shared_ptr<ConsumerQueue>& queue);
    void pushToAll(const std::byte* sample);
    // Takes no lock, so a push without consumers costs next to nothing. A queue added before the
    // call began is seen.
    bool empty() const { return size_.load(std::memory_order_acquire) == 0; }
    // Waits at most timeoutSeconds for a consumer; true when there is one.
    bool waitForAny(double timeoutSeconds);
    // Closes every queue and refuses further ones.
    void closeAll();
    // Blocks that pushes had to make themselves because no spare was ready (the preparing thread
    // was behind); for diagnostics.
    std::uint64_t blocksMadeInPush() const { return blocksMadeInPush_.load(std::memory_order_relaxed); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<ConsumerQueue>> queues_;
    std::atomic<std::size_t> size_{0};  // queues_.size(), written under mutex_
    bool closed_ = false;
    std::atomic<std::uint64_t> blocksMadeInPush_{0};
    BlockPreparer preparer_;
};

}  // namespace ostrelle::lsl
