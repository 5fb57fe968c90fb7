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

ConsumerQueue::ConsumerQueue(std::size_t sampleSize, std::size_t capacity, SenderTiming timing)
    : sampleSize_(sampleSize),
      capacity_(std::max<std::size_t>(capacity, 1)),
      blockBytes_(sampleSize * std::clamp<std::size_t>(kBlockBytes / sampleSize, 1, capacity_)),
      gatherDelay_(timing.gatherDelay),
      // By default one block's worth; at most half the queue, so that a gathering sender of a
      // small queue is woken before the queue drops samples.
      wakeAtSamples_(std::max<std::size_t>(
          1, std::min(timing.wakeAtSamples > 0 ? timing.wakeAtSamples : blockBytes_ / sampleSize, capacity_ / 2))) {
    prepareBlocks();
}

PushOutcome ConsumerQueue::push(const std::byte* sample) {
    PushOutcome outcome;
    bool wake = false;
    {
        const auto lock = lockSpinningBriefly(mutex_);
        if (closed_) return outcome;
        if (count_ == capacity_) dropOldestLocked();
        std::memcpy(appendSlotLocked(outcome), sample, sampleSize_);
        ++count_;
        if (senderState_ == SenderState::kSleeping ||
            (senderState_ == SenderState::kGathering && count_ >= wakeAtSamples_)) {
            senderState_ = SenderState::kBusy;  // one notification is enough
            wake = true;
        }
    }
    if (wake) ready_.notify_one();
    return outcome;
}

std::byte* ConsumerQueue::appendSlotLocked(PushOutcome& outcome) {
    if (queued_.empty() || queued_.back()->full()) queued_.pushBack(spareBlockLocked(outcome));
    SampleBlock& block = *queued_.back();
    std::byte* slot = block.bytes.get() + block.end;
    block.end += sampleSize_;
    return slot;
}

void ConsumerQueue::dropOldestLocked() {
    SampleBlock& oldest = *queued_.front();
    oldest.first += sampleSize_;
    --count_;
    if (oldest.size() == 0) {
        spare_.pushBack(queued_.popFront());
        ++spareCount_;
    }
}

std::unique_ptr<SampleBlock> ConsumerQueue::spareBlockLocked(PushOutcome& outcome) {
    auto block = spare_.popFront();
    if (!block) {
        // The preparing thread is behind: the last resort, which may fault pages in.
        outcome.madeBlock = true;
        outcome.wantsBlocks = true;
        return makeResidentBlock(blockBytes_);
    }
    --spareCount_;
    if (spareCount_ < kLowSpareBlocks) outcome.wantsBlocks = true;
    block->first = 0;
    block->end = 0;
    return block;
}

void ConsumerQueue::prepareBlocks() {
    std::size_t wanted = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || spareCount_ >= kSpareBlocks) return;
        wanted = kSpareBlocks - spareCount_;
    }
    BlockChain made;
    for (std::size_t i = 0; i < wanted; ++i) made.pushBack(makeResidentBlock(blockBytes_));
    {
        std::lock_guard lock(mutex_);
        while (!closed_ && spareCount_ < kSpareBlocks && !made.empty()) {
            spare_.pushBack(made.popFront());
            ++spareCount_;
        }
    }
    // Blocks the sender handed back meanwhile made some of these unneeded; they are freed here.
}

void ConsumerQueue::recycle(BlockChain& batch) {
    if (batch.empty()) return;
    {
        std::lock_guard lock(mutex_);
        while (spareCount_ < kMostSpareBlocks && !batch.empty()) {
            spare_.pushBack(batch.popFront());
            ++spareCount_;
        }
    }
    BlockChain().swap(batch);
}

bool ConsumerQueue::waitAndTakeAll(BlockChain& batch) {
    recycle(batch);
    std::unique_lock lock(mutex_);
    if (gatherNext_ && !closed_ && count_ < wakeAtSamples_) {
        senderState_ = SenderState::kGathering;
        ready_.wait_for(lock, gatherDelay_, [this] { return closed_ || count_ >= wakeAtSamples_; });
    }
    if (!closed_ && count_ == 0) {
        senderState_ = SenderState::kSleeping;
        ready_.wait(lock, [this] { return closed_ || count_ > 0; });
    }
    senderState_ = SenderState::kBusy;
    if (closed_) return false;
    // Samples that piled up while the sender was away mean a flow that gathering turns into fewer
    // wake-ups. A sender that keeps up takes them one by one and adds no delay: a consumer that
    // waits for each sample before the next is pushed never waits for a gathering.
    gatherNext_ = count_ > 1;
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
