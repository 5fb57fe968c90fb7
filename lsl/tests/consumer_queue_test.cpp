#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "consumer_queue.hpp"
#include "lsl_c.h"
#include "numbered_samples.hpp"
#include "outlet.hpp"

namespace ostrelle::lsl {
namespace {

using namespace test;

constexpr int kSamplesPerBlock = 64 * 1024 / kSampleSize;  // the queue's block of 64 KiB

TEST(ConsumerQueue, KeepsOrderAcrossBlocksAndReusedBlocks) {
    ConsumerQueue queue(kSampleSize, 1000000);
    QueueReader reader(queue);
    pushNumbers(queue, 0, 50);
    EXPECT_EQ(reader.takeNumbers(), range(0, 50));
    pushNumbers(queue, 50, 50 + 3 * kSamplesPerBlock + 17);  // several blocks, the last one partly filled
    EXPECT_EQ(reader.takeNumbers(), range(50, 50 + 3 * kSamplesPerBlock + 17));
    // The blocks just sent are reused; none of their old samples may show again.
    const int from = 50 + 3 * kSamplesPerBlock + 17;
    pushNumbers(queue, from, from + 4 * kSamplesPerBlock);
    EXPECT_EQ(reader.takeNumbers(), range(from, from + 4 * kSamplesPerBlock));
}

struct DropCase {
    const char* label;
    std::size_t capacity;
    int pushed;
    friend void PrintTo(const DropCase& c, std::ostream* out) { *out << c.label; }
};

class ConsumerQueueDrops : public ::testing::TestWithParam<DropCase> {};

TEST_P(ConsumerQueueDrops, KeepsTheNewestSamplesUpToItsCapacityInOrder) {
    const DropCase& c = GetParam();
    ConsumerQueue queue(kSampleSize, c.capacity);
    QueueReader reader(queue);
    pushNumbers(queue, 0, c.pushed);
    const int kept = std::min(c.pushed, static_cast<int>(c.capacity));
    EXPECT_EQ(reader.takeNumbers(), range(c.pushed - kept, c.pushed));
    // Dropping recycled blocks: the queue goes on as before.
    pushNumbers(queue, 0, c.pushed);
    EXPECT_EQ(reader.takeNumbers(), range(c.pushed - kept, c.pushed));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsumerQueueDrops,
                         ::testing::Values(DropCase{"BelowCapacity", 100, 60}, DropCase{"ExactlyFull", 100, 100},
                                           DropCase{"SmallQueueOverrun", 100, 1000}, DropCase{"OneSample", 1, 10},
                                           DropCase{"ManyBlocksOverrunMidBlock", 3 * kSamplesPerBlock + 5,
                                                    7 * kSamplesPerBlock + 123}),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(ConsumerQueue, ATakenBatchStaysIntactWhilePushesFillAndOverrunTheQueue) {
    constexpr int kCapacity = 2 * kSamplesPerBlock;
    ConsumerQueue queue(kSampleSize, kCapacity);
    QueueReader reader(queue);
    pushNumbers(queue, 0, kCapacity);
    ASSERT_EQ(reader.takeNumbers(), range(0, kCapacity));
    // The sender is still writing its batch out while the queue fills, drops and recycles blocks.
    pushNumbers(queue, kCapacity, 4 * kCapacity + 10);
    EXPECT_EQ(numbersIn(reader.batch()), range(0, kCapacity));
    EXPECT_EQ(reader.takeNumbers(), range(3 * kCapacity + 10, 4 * kCapacity + 10));
}

TEST(ConsumerQueue, ASenderTakingConcurrentlyGetsEverySampleInOrder) {
    constexpr int kPushed = 200000;
    ConsumerQueue queue(kSampleSize, kPushed);
    std::vector<int> received;
    std::thread sender([&] {
        QueueReader reader(queue);
        while (received.size() < static_cast<std::size_t>(kPushed)) {
            const std::vector<int> numbers = reader.takeNumbers();
            if (numbers.empty()) return;
            received.insert(received.end(), numbers.begin(), numbers.end());
        }
    });
    pushNumbers(queue, 0, kPushed);
    sender.join();  // hangs if a wake-up were lost
    EXPECT_EQ(received, range(0, kPushed));
}

TEST(ConsumerQueue, CloseWakesAWaitingSender) {
    ConsumerQueue queue(kSampleSize, 10);
    bool result = true;
    std::thread sender([&] {
        BlockChain batch;
        result = queue.waitAndTakeAll(batch);
    });
    queue.close();
    sender.join();
    EXPECT_FALSE(result);
    pushNumber(queue, 1);  // ignored once closed
    BlockChain batch;
    EXPECT_FALSE(queue.waitAndTakeAll(batch));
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
