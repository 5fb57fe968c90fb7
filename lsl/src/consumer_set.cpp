/*
 * Fans each sample out to the queues of the connected consumers. Queue changes and pushes share
 * one mutex, while an atomic copy of the size lets callers test for emptiness without it.
 */
#include "consumer_set.hpp"

#include <algorithm>
#include <chrono>

#include "lsl_c.h"

namespace ostrelle::lsl {

bool ConsumerSet::add(const std::shared_ptr<ConsumerQueue>& queue) {
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            queues_.push_back(queue);
            size_.store(queues_.size(), std::memory_order_release);
            preparer_.watch(queue);
            added = true;
        }
    }
    if (added) changed_.notify_all();
    else queue->close();
    return added;
}

void ConsumerSet::remove(const std::shared_ptr<ConsumerQueue>& queue) {
    std::lock_guard lock(mutex_);
    queues_.erase(std::remove(queues_.begin(), queues_.end(), queue), queues_.end());
    size_.store(queues_.size(), std::memory_order_release);
    preparer_.forget(queue);
}

void ConsumerSet::pushToAll(const std::byte* sample) {
    bool wantsBlocks = false;
    std::uint64_t madeBlocks = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& queue : queues_) {
            const PushOutcome outcome = queue->push(sample);
            wantsBlocks = wantsBlocks || outcome.wantsBlocks;
            madeBlocks += outcome.madeBlock ? 1 : 0;
        }
    }
    // Results are gathered over all queues first, so one push asks for at most one round, after
    // the lock is released.
    if (madeBlocks > 0) blocksMadeInPush_.fetch_add(madeBlocks, std::memory_order_relaxed);
    if (wantsBlocks) preparer_.request();
}

bool ConsumerSet::waitForAny(double timeoutSeconds) {
    // A huge or infinite time-out waits "forever" (the clock's tick count must not overflow);
    // a negative or NaN one does not wait.
    const double seconds = timeoutSeconds > 0.0 ? std::min(timeoutSeconds, LSL_FOREVER) : 0.0;
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] {
        // Closing also ends the wait, so the queues are checked again afterwards: a closed set
        // returns false.
        return closed_ || !queues_.empty();
    }) && !queues_.empty();
}

void ConsumerSet::closeAll() {
    std::vector<std::shared_ptr<ConsumerQueue>> queues;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Setting closed_ and emptying the list under one lock leaves no gap for a late add, and
        // the queues can then be closed without holding the mutex.
        queues.swap(queues_);
        size_.store(0, std::memory_order_release);
    }
    for (const auto& queue : queues) {
        queue->close();
        preparer_.forget(queue);
    }
    changed_.notify_all();
}

}  // namespace ostrelle::lsl
