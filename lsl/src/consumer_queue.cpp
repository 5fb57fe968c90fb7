#include "consumer_queue.hpp"

#include <algorithm>
#include <cstring>

namespace ostrelle::lsl {
namespace {

// Large enough that a sender writes a backlog in few calls, small enough that a quiet consumer
// costs little.
constexpr std::size_t kBlockBytes = 64 * 1024;

// The sender holds the lock only to move a few pointers, so a push that finds it taken tries
// again for a moment before it sleeps on it: a wake-up costs far longer than the wait.
std::unique_lock<std::mutex> lockSpinningBriefly(std::mutex& mutex) {
    constexpr int kAttempts = 200;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (mutex.try_lock()) return std::unique_lock(mutex, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    return std::unique_lock(mutex);
}

}  // namespace

ConsumerQueue::ConsumerQueue(std::size_t sampleSize, std::size_t capacity)
    : sampleSize_(sampleSize),
      capacity_(std::max<std::size_t>(capacity, 1)),
      blockBytes_(sampleSize * std::clamp<std::size_t>(kBlockBytes / sampleSize, 1, capacity_)) {}

void ConsumerQueue::push(const std::byte* sample) {
    bool wasEmpty = false;
    {
        const auto lock = lockSpinningBriefly(mutex_);
        if (closed_) return;
        if (count_ == capacity_) dropOldest();
        std::memcpy(appendSlot(), sample, sampleSize_);
        wasEmpty = count_++ == 0;
    }
    // A sender that found samples waiting does not sleep, so only the first sample needs a wake-up.
    if (wasEmpty) ready_.notify_one();
}

std::byte* ConsumerQueue::appendSlot() {
    if (queued_.empty() || queued_.back()->full()) queued_.pushBack(emptyBlock());
    SampleBlock& block = *queued_.back();
    std::byte* slot = block.bytes.get() + block.end;
    block.end += sampleSize_;
    return slot;
}

void ConsumerQueue::dropOldest() {
    SampleBlock& oldest = *queued_.front();
    oldest.first += sampleSize_;
    --count_;
    if (oldest.size() == 0) spare_.pushBack(queued_.popFront());
}

std::unique_ptr<SampleBlock> ConsumerQueue::emptyBlock() {
    auto block = spare_.popFront();
    if (!block) return std::make_unique<SampleBlock>(blockBytes_);
    block->first = 0;
    block->end = 0;
    return block;
}

bool ConsumerQueue::waitAndTakeAll(BlockChain& batch) {
    std::unique_lock lock(mutex_);
    spare_.append(batch);
    ready_.wait(lock, [this] { return closed_ || count_ > 0; });
    if (closed_) return false;
    batch.swap(queued_);
    count_ = 0;
    return true;
}

void ConsumerQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

}  // namespace ostrelle::lsl
