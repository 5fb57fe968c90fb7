#include "consumer_queue.hpp"

#include <algorithm>
#include <cstring>

namespace ostrelle::lsl {

ConsumerQueue::ConsumerQueue(std::size_t sampleSize, std::size_t capacity)
    : sampleSize_(sampleSize), capacity_(std::max<std::size_t>(capacity, 1)) {}

void ConsumerQueue::grow() {
    const std::size_t slots = std::min(capacity_, std::max<std::size_t>(64, slots_ * 2));
    std::vector<std::byte> ring(slots * sampleSize_);
    for (std::size_t i = 0; i < count_; ++i)
        std::memcpy(ring.data() + i * sampleSize_, ring_.data() + ((head_ + i) % slots_) * sampleSize_, sampleSize_);
    ring_ = std::move(ring);
    slots_ = slots;
    head_ = 0;
}

void ConsumerQueue::push(const std::byte* sample) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        if (count_ == slots_ && slots_ < capacity_) grow();
        if (count_ == slots_) {  // full: drop the oldest
            head_ = (head_ + 1) % slots_;
            --count_;
        }
        std::memcpy(ring_.data() + ((head_ + count_) % slots_) * sampleSize_, sample, sampleSize_);
        ++count_;
    }
    ready_.notify_one();
}

bool ConsumerQueue::waitAndTakeAll(std::vector<std::byte>& out) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || count_ > 0; });
    if (closed_) return false;
    const std::size_t start = out.size();
    out.resize(start + count_ * sampleSize_);
    const std::size_t firstRun = std::min(count_, slots_ - head_);
    std::memcpy(out.data() + start, ring_.data() + head_ * sampleSize_, firstRun * sampleSize_);
    std::memcpy(out.data() + start + firstRun * sampleSize_, ring_.data(), (count_ - firstRun) * sampleSize_);
    head_ = 0;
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
