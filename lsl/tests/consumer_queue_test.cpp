#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "consumer_queue.hpp"
#include "lsl_c.h"
#include "outlet.hpp"

namespace ostrelle::lsl {
namespace {

constexpr std::size_t kSampleSize = sizeof(int) + 3;  // an odd size, as encoded samples have

void pushNumber(ConsumerQueue& queue, int number) {
    std::byte sample[kSampleSize] = {};
    std::memcpy(sample, &number, sizeof number);
    queue.push(sample);
}

std::vector<int> takeNumbers(ConsumerQueue& queue) {
    std::vector<std::byte> bytes;
    if (!queue.waitAndTakeAll(bytes)) return {};
    std::vector<int> numbers;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kSampleSize) {
        int number = 0;
        std::memcpy(&number, bytes.data() + offset, sizeof number);
        numbers.push_back(number);
    }
    return numbers;
}

TEST(ConsumerQueue, KeepsOrderAcrossGrowthAndWrapping) {
    ConsumerQueue queue(kSampleSize, 1000);
    for (int i = 0; i < 50; ++i) pushNumber(queue, i);
    EXPECT_EQ(takeNumbers(queue).size(), 50U);
    std::vector<int> expected;
    for (int i = 50; i < 350; ++i) {  // starts mid-ring, then grows past 64 slots
        pushNumber(queue, i);
        expected.push_back(i);
    }
    EXPECT_EQ(takeNumbers(queue), expected);
}

TEST(ConsumerQueue, DropsTheOldestWhenFull) {
    ConsumerQueue queue(kSampleSize, 100);
    for (int i = 0; i < 1000; ++i) pushNumber(queue, i);
    const std::vector<int> kept = takeNumbers(queue);
    ASSERT_EQ(kept.size(), 100U);
    EXPECT_EQ(kept.front(), 900);
    EXPECT_EQ(kept.back(), 999);
}

TEST(ConsumerQueue, CloseWakesAWaitingSender) {
    ConsumerQueue queue(kSampleSize, 10);
    bool result = true;
    std::thread sender([&] {
        std::vector<std::byte> bytes;
        result = queue.waitAndTakeAll(bytes);
    });
    queue.close();
    sender.join();
    EXPECT_FALSE(result);
    pushNumber(queue, 1);  // ignored once closed
    std::vector<std::byte> bytes;
    EXPECT_FALSE(queue.waitAndTakeAll(bytes));
}

}  // namespace
}  // namespace ostrelle::lsl

namespace ostrelle::lsl {
namespace {

TEST(BufferedSamples, ConvertsTheOutletBufferToSamples) {
    EXPECT_EQ(bufferedSamples(360, transp_default, 500.0), 180000U);
    EXPECT_EQ(bufferedSamples(360, transp_default, 0.0), 36000U);  // irregular streams count 100 per second
    EXPECT_EQ(bufferedSamples(360, transp_bufsize_samples, 500.0), 360U);
    EXPECT_EQ(bufferedSamples(1500, transp_bufsize_thousandths, 250.0), 375U);
    EXPECT_EQ(bufferedSamples(0, transp_default, 250.0), 1U);
    EXPECT_EQ(bufferedSamples(-5, transp_default, 250.0), 1U);
}

}  // namespace
}  // namespace ostrelle::lsl
