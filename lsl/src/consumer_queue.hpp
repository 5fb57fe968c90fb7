#pragma once
// The bounded queue of encoded samples between an outlet and one consumer's sender. When it is
// full the oldest sample makes room, so a push never waits for a slow consumer. Samples are kept
// in blocks that the sender takes whole: handing over a backlog moves a few pointers, however
// long it is, and emptied blocks come back for reuse.
//
// A push only copies into memory that is already resident: the queue keeps a few spare blocks
// whose pages have been written, and a push that takes one of the last spares asks (through its
// outcome) for prepareBlocks() to run on another thread. Only when no spare is left does a push
// make a block itself. Spares are bounded: the blocks a sender hands back beyond the bound are freed.
//
// Wake-ups: a push wakes the sender only when it is asleep for want of samples, or when it is
// gathering and enough samples are queued. A sender gathers (waits a bounded delay before taking)
// only after samples piled up between its takes, so a sender that keeps up adds no delay, and no
// sample waits for a gathering sender longer than the delay.
//
// Threads: pushers call push(); one sender calls waitAndTakeAll(); a preparing thread calls
// prepareBlocks(); anyone may call close(). One mutex guards everything; nothing allocates, frees
// or touches new memory under it, except a push that finds no spare block left.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "sample_blocks.hpp"

namespace ostrelle::lsl {

// How long a sender may let samples gather before it sends them: at most half a millisecond by
// default, so samples reach the consumer within about a millisecond while a fast stream costs far
// fewer wake-ups than samples. Every consumer gets the same: its Max-Chunk-Length bounds the chunks
// it is sent and asks for no wait.
struct SenderTiming {
    std::chrono::microseconds gatherDelay{500};
    // Samples that end a gathering wait early; 0 means the queue's own choice (one block's worth).
    std::size_t wakeAtSamples = 0;
};

// What a push did beyond copying the sample.
struct PushOutcome {
    bool wantsBlocks = false;  // few spare blocks are left: prepareBlocks() should run soon
    bool madeBlock = false;    // no spare block was left, so the push made one itself
};

class ConsumerQueue {
public:
    // Spare blocks the preparing thread keeps ready; a push that leaves fewer than kLowSpareBlocks
    // asks for more. Blocks a sender hands back are kept up to kMostSpareBlocks (2 MiB), so that a
    // backlog that comes and goes does not make and free blocks each time.
    static constexpr std::size_t kSpareBlocks = 4;
    static constexpr std::size_t kLowSpareBlocks = 2;
    static constexpr std::size_t kMostSpareBlocks = 32;

    // Makes the first spare blocks ready, on the calling thread.
    ConsumerQueue(std::size_t sampleSize, std::size_t capacity, SenderTiming timing = {});

    PushOutcome push(const std::byte* sample);
    // Brings the spare blocks up to kSpareBlocks. Makes the blocks without holding the lock.
    void prepareBlocks();
    // Waits until samples are queued or the queue is closed, then moves every queued sample into
    // batch, oldest first. The blocks batch held are taken back for reuse, so the caller must be
    // done with them. Returns false once the queue is closed.
    bool waitAndTakeAll(BlockChain& batch);
    void close();

    std::size_t capacity() const { return capacity_; }

private:
    enum class SenderState { kBusy, kSleeping, kGathering };

    // Room for one more sample at the end of the queue.
    std::byte* appendSlotLocked(PushOutcome& outcome);
    void dropOldestLocked();
    std::unique_ptr<SampleBlock> spareBlockLocked(PushOutcome& outcome);
    // Keeps batch's blocks as spares up to the bound and frees the others, outside the lock.
    void recycle(BlockChain& batch);

    const std::size_t sampleSize_;
    const std::size_t capacity_;
    const std::size_t blockBytes_;
    const std::chrono::microseconds gatherDelay_;
    const std::size_t wakeAtSamples_;
    std::mutex mutex_;
    std::condition_variable ready_;
    BlockChain queued_;  // oldest first; only the last block takes new samples
    BlockChain spare_;   // resident blocks, used before new ones are made
    std::size_t spareCount_ = 0;
    std::size_t count_ = 0;
    SenderState senderState_ = SenderState::kBusy;
    bool gatherNext_ = false;  // samples arrive fast enough for the next take to gather
    bool closed_ = false;
};

}  // namespace ostrelle::lsl
