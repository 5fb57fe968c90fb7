/*
 * Passes packet batches from the pushing threads to one sending thread. A pushed batch is queued,
 * run takes it out and sends it unlocked, and the running counts pushed_ and done_ tell
 * waitUntilSent when to return. One condition variable serves both the sender and the waiters, so
 * it is signalled with notify_all.
 */
#include "streamers/batch_outbox.hpp"

#include <pthread.h>
#include <string>
#include <utility>

#include "logging/logger.hpp"

namespace ostrelle {

BatchOutbox::BatchOutbox(std::function<void(PacketBatch)> send, std::size_t limit)
    : send_(std::move(send)), limit_(limit), thread_([this] {
          pthread_setname_np(pthread_self(), "page-batches");
          run();
      }) {}

BatchOutbox::~BatchOutbox() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BatchOutbox::push(PacketBatch batch) {
    std::size_t droppedPackets = 0;
    {
        std::lock_guard lock(mutex_);
        // The batch being sent has already left the queue, so with a limit of 100 up to 101 are
        // held.
        if (queue_.size() >= limit_) {
            droppedPackets = queue_.front().size();
            queue_.pop_front();
            // Counted as done, or a waiter whose target includes this batch could wait forever.
            ++done_;
        }
        queue_.push_back(std::move(batch));
        ++pushed_;
    }
    changed_.notify_all();
    if (droppedPackets > 0) {
        logInfo("WARNING: Page is not taking packet batches; dropped the oldest waiting batch of " +
                std::to_string(droppedPackets) + " packets");
    }
}

void BatchOutbox::waitUntilSent() {
    std::unique_lock lock(mutex_);
    // Fixed at the call, so later pushes do not extend the wait.
    const std::uint64_t target = pushed_;
    changed_.wait(lock, [&] { return done_ >= target; });
}

void BatchOutbox::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;  // stopping, and everything has been sent
        PacketBatch batch = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            send_(std::move(batch));
        } catch (...) {
            // The send function reports its own failures; nothing may end this thread early.
        }
        lock.lock();
        // Reached after a throwing send too, so a failed batch cannot hold up waiters.
        ++done_;
        changed_.notify_all();
    }
}

}  // namespace ostrelle
