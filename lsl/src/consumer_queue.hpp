#pragma once
// The bounded queue of encoded samples between an outlet and one consumer's sender. When it is
// full the oldest sample makes room, so a push never waits for a slow consumer. Samples are kept
// in blocks that the sender takes whole: handing over a backlog moves a few pointers, however
// long it is, and emptied blocks come back for reuse.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "sample_blocks.hpp"

namespace ostrelle::lsl {

class ConsumerQueue {
public:
    ConsumerQueue(std::size_t sampleSize, std::size_t capacity);

    void push(const std::byte* sample);
    // Waits until samples are queued or the queue is closed, then moves every queued sample into
    // batch, oldest first. The blocks batch held are taken back for reuse, so the caller must be
    // done with them. Returns false once the queue is closed.
    bool waitAndTakeAll(BlockChain& batch);
    void close();

    std::size_t capacity() const { return capacity_; }

private:
    // Room for one more sample at the end of the queue.
    std::byte* appendSlot();
    void dropOldest();
    std::unique_ptr<SampleBlock> emptyBlock();

    const std::size_t sampleSize_;
    const std::size_t capacity_;
    const std::size_t blockBytes_;
    std::mutex mutex_;
    std::condition_variable ready_;
    BlockChain queued_;  // oldest first; only the last block takes new samples
    BlockChain spare_;   // emptied blocks, used before new ones are made
    std::size_t count_ = 0;
    bool closed_ = false;
};

}  // namespace ostrelle::lsl
