/*
 * Pushes numbered samples into a ConsumerSet and reads each queue back through a QueueReader, to
 * check which queues a push reaches as queues join, leave and are closed. The last test also
 * watches the count of blocks made during pushes, to see spare blocks being replaced in the
 * background.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "consumer_set.hpp"
#include "numbered_samples.hpp"

namespace ostrelle::lsl {
namespace {

using namespace test;

void pushToAll(ConsumerSet& set, int number) { set.pushToAll(numberedSample(number).data()); }

TEST(ConsumerSet, PushesReachEveryQueueUntilItIsRemoved) {
    ConsumerSet set;
    EXPECT_TRUE(set.empty());
    auto leaving = std::make_shared<ConsumerQueue>(kSampleSize, 100);
    auto staying = std::make_shared<ConsumerQueue>(kSampleSize, 100);
    ASSERT_TRUE(set.add(leaving));
    ASSERT_TRUE(set.add(staying));
    pushToAll(set, 1);
    set.remove(leaving);
    EXPECT_FALSE(set.empty());
    pushToAll(set, 2);
    set.remove(leaving);  // a second removal changes nothing
    EXPECT_FALSE(set.empty());
    pushToAll(set, 3);

    // The ranges exclude their upper end: the queue removed after the first push holds only 1, the
    // one that stayed holds 1, 2 and 3.
    EXPECT_EQ(QueueReader(*leaving).takeNumbers(), range(1, 2));
    EXPECT_EQ(QueueReader(*staying).takeNumbers(), range(1, 4));
    set.remove(staying);
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.waitForAny(0.0));
}

TEST(ConsumerSet, ClosingClosesEveryQueueAndRefusesLaterOnes) {
    ConsumerSet set;
    auto held = std::make_shared<ConsumerQueue>(kSampleSize, 100);
    ASSERT_TRUE(set.add(held));
    set.closeAll();
    EXPECT_TRUE(set.empty());
    BlockChain batch;
    // The queue is empty, so this take returns false only because closeAll closed it; on an open
    // queue it would wait for a push.
    EXPECT_FALSE(held->waitAndTakeAll(batch));

    auto late = std::make_shared<ConsumerQueue>(kSampleSize, 100);
    EXPECT_FALSE(set.add(late));
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(late->waitAndTakeAll(batch)) << "a refused queue is closed, so its sender ends";
    pushToAll(set, 1);
}

}  // namespace
}  // namespace ostrelle::lsl

namespace ostrelle::lsl {
namespace {

using namespace test;

TEST(ConsumerSet, ItsPreparingThreadRefillsTheSparesThatPushesUsedUp) {
    constexpr int kSamplesPerBlock = 64 * 1024 / kSampleSize;
    ConsumerSet set;
    // The capacity exceeds the 6 + 500 blocks the test can push at most, so nothing is dropped and
    // the final check can expect every number from 0.
    auto queue = std::make_shared<ConsumerQueue>(kSampleSize, 1000 * kSamplesPerBlock);
    ASSERT_TRUE(set.add(queue));
    // More blocks than the spares: without a preparing thread every later block would be made in a push.
    int next = 0;
    for (; next < static_cast<int>(ConsumerQueue::kSpareBlocks + 2) * kSamplesPerBlock; ++next) pushToAll(set, next);
    // Probes of one block each, until one finds a spare block ready (at most a few seconds).
    bool foundReady = false;
    for (int probe = 0; probe < 500 && !foundReady; ++probe) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::uint64_t madeBefore = set.blocksMadeInPush();
        // A sample takes 7 bytes, so a block holds 9362. As next stands at a multiple of that, the
        // first push of each probe starts a new block and the rest fill it.
        for (const int end = next + kSamplesPerBlock; next < end; ++next) pushToAll(set, next);
        foundReady = set.blocksMadeInPush() == madeBefore;
    }
    EXPECT_TRUE(foundReady);
    EXPECT_EQ(QueueReader(*queue).takeNumbers(), range(0, next));
    set.closeAll();
}

}  // namespace
}  // namespace ostrelle::lsl
