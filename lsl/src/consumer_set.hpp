#pragma once
// The consumers an outlet currently feeds: a push goes to each of their queues.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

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

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<ConsumerQueue>> queues_;
    std::atomic<std::size_t> size_{0};  // queues_.size(), written under mutex_
    bool closed_ = false;
};

}  // namespace ostrelle::lsl
