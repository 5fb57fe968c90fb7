#pragma once
// Keeps the spare blocks of an outlet's consumer queues ready on a thread of its own, so that a
// push only copies into resident memory. One thread serves every queue of the outlet: a queue
// whose consumer has stalled cannot count on its own sender, which may be blocked in send().
//
// Threads: the outlet's connection threads call watch() and forget(); pushers call request(),
// which never waits; the preparing thread lives as long as the object. mutex_ guards the list of
// queues; the preparing thread holds it only to copy the list, and takes each queue's own lock
// after releasing it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "consumer_queue.hpp"

namespace ostrelle::lsl {

class BlockPreparer {
public:
    BlockPreparer();
    ~BlockPreparer();
    BlockPreparer(const BlockPreparer&) = delete;
    BlockPreparer& operator=(const BlockPreparer&) = delete;

    void watch(const std::shared_ptr<ConsumerQueue>& queue);
    void forget(const std::shared_ptr<ConsumerQueue>& queue);
    // Asks for a round over every watched queue. Lock-free; a round already asked for covers it.
    void request();

private:
    void run();

    std::mutex mutex_;
    std::vector<std::shared_ptr<ConsumerQueue>> queues_;
    std::atomic<std::uint32_t> requests_{0};  // bumped by each request; the thread waits on it
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace ostrelle::lsl
