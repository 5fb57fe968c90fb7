#pragma once
// Samples that carry a number, for checking what a consumer queue hands its sender.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "consumer_queue.hpp"

namespace ostrelle::lsl::test {

inline constexpr std::size_t kSampleSize = sizeof(int) + 3;  // an odd size, as encoded samples have

inline std::array<std::byte, kSampleSize> numberedSample(int number) {
    std::array<std::byte, kSampleSize> sample{};
    std::memcpy(sample.data(), &number, sizeof number);
    sample.back() = std::byte{0x5A};  // a marker at the far end shows a sample cut short
    return sample;
}

inline void pushNumber(ConsumerQueue& queue, int number) { queue.push(numberedSample(number).data()); }

inline void pushNumbers(ConsumerQueue& queue, int from, int to) {
    for (int i = from; i < to; ++i) pushNumber(queue, i);
}

inline std::vector<int> numbersIn(const BlockChain& batch) {
    std::vector<int> numbers;
    for (const SampleBlock* block = batch.front(); block; block = block->next) {
        EXPECT_EQ(block->size() % kSampleSize, 0U);
        for (std::size_t offset = 0; offset + kSampleSize <= block->size(); offset += kSampleSize) {
            int number = 0;
            std::memcpy(&number, block->begin() + offset, sizeof number);
            EXPECT_EQ(block->begin()[offset + kSampleSize - 1], std::byte{0x5A}) << number;
            numbers.push_back(number);
        }
    }
    return numbers;
}

inline std::vector<int> range(int from, int to) {
    std::vector<int> numbers;
    for (int i = from; i < to; ++i) numbers.push_back(i);
    return numbers;
}

// The queue as a sender sees it: each take hands back the previous batch.
class QueueReader {
public:
    explicit QueueReader(ConsumerQueue& queue) : queue_(queue) {}
    std::vector<int> takeNumbers() {
        if (!queue_.waitAndTakeAll(batch_)) return {};
        return numbersIn(batch_);
    }
    const BlockChain& batch() const { return batch_; }

private:
    ConsumerQueue& queue_;
    BlockChain batch_;
};

}  // namespace ostrelle::lsl::test
