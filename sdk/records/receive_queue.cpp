#include "records/receive_queue.hpp"

namespace ostrelle {

void ReceiveQueue::push(ReceivedChunk chunk) {
    {
        std::lock_guard lock(mutex_);
        chunks_.push_back(std::move(chunk));
    }
    condition_.notify_one();
}

std::optional<ReceivedChunk> ReceiveQueue::waitAndTake(const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [&] { return !chunks_.empty() || stop.load(); });
    if (stop.load()) return std::nullopt;
    ReceivedChunk chunk = std::move(chunks_.front());
    chunks_.pop_front();
    return chunk;
}

bool ReceiveQueue::waitForStop(const std::atomic<bool>& stop, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return condition_.wait_for(lock, limit, [&] { return stop.load(); });
}

void ReceiveQueue::wakeAll() {
    // Taking the lock orders the caller's store to the stop flag before a waiter's check of it,
    // so a waiter cannot miss this wake-up between its check and its wait.
    { std::lock_guard lock(mutex_); }
    condition_.notify_all();
}

std::size_t ReceiveQueue::size() const {
    std::lock_guard lock(mutex_);
    return chunks_.size();
}

}  // namespace ostrelle
