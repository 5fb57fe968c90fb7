#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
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

// Pushes from..to into a queue that is empty or ends with a full block, and returns, for each
// block the pushes started, what the push that started it did.
std::vector<PushOutcome> blockStarts(ConsumerQueue& queue, int from, int to) {
    std::vector<PushOutcome> starts;
    for (int i = from; i < to; ++i) {
        const PushOutcome outcome = queue.push(numberedSample(i).data());
        if ((i - from) % kSamplesPerBlock == 0) starts.push_back(outcome);
        else EXPECT_FALSE(outcome.wantsBlocks || outcome.madeBlock) << i;  // only a new block asks for anything
    }
    return starts;
}

std::vector<bool> madeBlocks(const std::vector<PushOutcome>& outcomes) {
    std::vector<bool> made;
    for (const auto& outcome : outcomes) made.push_back(outcome.madeBlock);
    return made;
}

// No preparing thread here: the test plays its part by calling prepareBlocks(), or leaves it behind.
TEST(ConsumerQueue, PushesUseSpareBlocksAskForMoreInTimeAndMakeBlocksOnlyWhenNoneIsLeft) {
    static_assert(ConsumerQueue::kSpareBlocks == 4 && ConsumerQueue::kLowSpareBlocks == 2);
    ConsumerQueue queue(kSampleSize, 100 * kSamplesPerBlock);
    QueueReader reader(queue);
    const auto starts = blockStarts(queue, 0, 6 * kSamplesPerBlock);
    ASSERT_EQ(starts.size(), 6U);
    EXPECT_EQ(madeBlocks(starts), (std::vector<bool>{false, false, false, false, true, true}));
    for (std::size_t block = 0; block < starts.size(); ++block)
        EXPECT_EQ(starts[block].wantsBlocks, block >= 2) << "block " << block;

    // The preparer catches up: the next four blocks come ready again.
    queue.prepareBlocks();
    const auto later = blockStarts(queue, 6 * kSamplesPerBlock, 11 * kSamplesPerBlock);
    EXPECT_EQ(madeBlocks(later), (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(reader.takeNumbers(), range(0, 11 * kSamplesPerBlock)) << "ready and made blocks alike keep the order";
}

TEST(ConsumerQueue, KeepsHandedBackBlocksAsSparesUpToItsBound) {
    constexpr int kReady = ConsumerQueue::kSpareBlocks;
    constexpr int kKept = ConsumerQueue::kMostSpareBlocks;
    constexpr int kBacklog = kKept + 8;
    ConsumerQueue queue(kSampleSize, 100 * kSamplesPerBlock);
    QueueReader reader(queue);
    // A backlog of more blocks than are kept, handed to the sender; the first ones were ready spares.
    const auto backlog = madeBlocks(blockStarts(queue, 0, kBacklog * kSamplesPerBlock));
    EXPECT_EQ(std::count(backlog.begin(), backlog.end(), false), kReady);
    ASSERT_EQ(reader.takeNumbers(), range(0, kBacklog * kSamplesPerBlock));
    // The next take hands the backlog back: the bound's worth is kept as spares, the rest is freed.
    const int from = kBacklog * kSamplesPerBlock;
    pushNumber(queue, from);
    ASSERT_EQ(reader.takeNumbers(), range(from, from + 1));
    const auto after = madeBlocks(blockStarts(queue, from + 1, from + 1 + (kKept + 1) * kSamplesPerBlock));
    std::vector<bool> expected(kKept + 1, false);
    expected.back() = true;
    EXPECT_EQ(after, expected);
    EXPECT_EQ(reader.takeNumbers(), range(from + 1, from + 1 + (kKept + 1) * kSamplesPerBlock));
}

// Collects everything a sender takes on a thread of its own until the queue closes.
class CollectingSender {
public:
    explicit CollectingSender(ConsumerQueue& queue)
        : thread_([this, &queue] {
              QueueReader reader(queue);
              for (;;) {
                  const std::vector<int> numbers = reader.takeNumbers();
                  if (numbers.empty()) return;
                  std::lock_guard lock(mutex_);
                  received_.insert(received_.end(), numbers.begin(), numbers.end());
                  changed_.notify_all();
              }
          }) {}
    ~CollectingSender() { thread_.join(); }

    // The numbers received once there are at least count of them, or after a minute at most.
    std::vector<int> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::minutes(1), [&] { return received_.size() >= count; });
        return received_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> received_;
    std::thread thread_;
};

TEST(ConsumerQueue, ALoneSampleReachesASleepingSender) {
    ConsumerQueue queue(kSampleSize, 100);
    {
        CollectingSender sender(queue);
        pushNumber(queue, 7);
        EXPECT_EQ(sender.waitFor(1), range(7, 8));
        pushNumber(queue, 8);
        EXPECT_EQ(sender.waitFor(2), range(7, 9));
        queue.close();
    }
}

TEST(ConsumerQueue, TheLastSamplesOfABurstReachAGatheringSenderWithoutAnotherPush) {
    // Nothing but the end of its gathering delay can end the sender's wait for the tail of a burst.
    ConsumerQueue queue(kSampleSize, 1000000, SenderTiming{std::chrono::milliseconds(20), 1000000});
    {
        CollectingSender sender(queue);
        for (int burst = 0; burst < 5; ++burst) {
            pushNumbers(queue, burst * 2000, burst * 2000 + 2000);
            EXPECT_EQ(sender.waitFor(static_cast<std::size_t>(burst * 2000 + 2000)), range(0, burst * 2000 + 2000));
        }
        queue.close();
    }
}

TEST(ConsumerQueue, EnoughQueuedSamplesEndAGatheringWaitEarly) {
    // The gathering delay is far longer than any run of this test: only the pushes can end the wait.
    constexpr int kWakeAt = 100;
    ConsumerQueue queue(kSampleSize, 1000000, SenderTiming{std::chrono::hours(1), kWakeAt});
    {
        CollectingSender sender(queue);
        pushNumbers(queue, 0, 2);  // several samples in one take make the next take gather
        ASSERT_EQ(sender.waitFor(2), range(0, 2));
        pushNumbers(queue, 2, 2 + kWakeAt);
        EXPECT_EQ(sender.waitFor(2 + kWakeAt), range(0, 2 + kWakeAt));
        queue.close();
    }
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
