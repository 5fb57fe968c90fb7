/*
 * Runs one thread that tops up the spare blocks of the watched queues, one round per wake-up. A
 * request bumps a counter, and the thread sleeps only while that counter still equals the value it
 * read before its round.
 */
#include "block_preparer.hpp"

#include <pthread.h>

#include <algorithm>

namespace ostrelle::lsl {

BlockPreparer::BlockPreparer() : thread_([this] { run(); }) {}

BlockPreparer::~BlockPreparer() {
    // The flag must be set before the request: a thread woken first could miss it, sleep again and
    // block the join.
    stopping_.store(true);
    request();
    thread_.join();
}

void BlockPreparer::watch(const std::shared_ptr<ConsumerQueue>& queue) {
    std::lock_guard lock(mutex_);
    queues_.push_back(queue);
}

void BlockPreparer::forget(const std::shared_ptr<ConsumerQueue>& queue) {
    std::lock_guard lock(mutex_);
    queues_.erase(std::remove(queues_.begin(), queues_.end(), queue), queues_.end());
}

void BlockPreparer::request() {
    requests_.fetch_add(1, std::memory_order_release);
    requests_.notify_one();
}

void BlockPreparer::run() {
    pthread_setname_np(pthread_self(), "lsl-blocks");
    std::vector<std::shared_ptr<ConsumerQueue>> queues;
    for (;;) {
        // Read before the round, so that a request made during it starts another one.
        const std::uint32_t seen = requests_.load(std::memory_order_acquire);
        if (stopping_.load()) return;
        {
            std::lock_guard lock(mutex_);
            queues = queues_;
        }
        for (const auto& queue : queues) queue->prepareBlocks();
        // Dropping the copies before sleeping keeps a forgotten queue from staying alive until the
        // next request.
        queues.clear();
        requests_.wait(seen, std::memory_order_acquire);
    }
}

}  // namespace ostrelle::lsl
