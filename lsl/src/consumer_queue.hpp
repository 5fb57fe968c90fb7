#pragma once
// The bounded queue of encoded samples between an outlet and one consumer's sender. When it is
// full the oldest sample makes room, so a push never waits for a slow consumer.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace ostrelle::lsl {

class ConsumerQueue {
public:
    ConsumerQueue(std::size_t sampleSize, std::size_t capacity);

    void push(const std::byte* sample);
    // Waits until samples are queued or the queue is closed, then appends every queued sample to
    // out, oldest first. Returns false once the queue is closed.
    bool waitAndTakeAll(std::vector<std::byte>& out);
    void close();

    std::size_t capacity() const { return capacity_; }

private:
    void grow();

    const std::size_t sampleSize_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::byte> ring_;  // grows on demand up to capacity_ samples
    std::size_t slots_ = 0;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool closed_ = false;
};

}  // namespace ostrelle::lsl
