/*
 * Exercises how packets are gathered into batches and handed to a page callback. handlePacket adds
 * to a batch that leaves at 500 packets or 300 ms after the last one was taken, and flush sends
 * the rest. The callback runs apart from the delivering thread, behind a bounded outbox, so the
 * tests call flush, or destroy the outbox, before they compare the batches sent. Time comes from
 * clocks the tests advance themselves, and threads are held and released with a mutex and a
 * condition variable instead of sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "numbered_packet.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "records/connection_table.hpp"
#include "streamers/batch_outbox.hpp"
#include "streamers/packet_delivery.hpp"
#include "streamers/subscribers_streamer.hpp"

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using ostrelle_test::numbered;

// A steady clock the test moves by hand.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    // The function returned points back at this clock, so the clock must stay in place and outlive
    // the streamer that reads it.
    SteadyNow function() {
        return [this] { return now; };
    }
};

// The cast is unchecked and the pointer is dereferenced: the batch may hold only non-null
// NumberedPackets.
std::vector<int> numbersOf(const PacketBatch& batch) {
    std::vector<int> numbers;
    for (const auto& packet : batch) numbers.push_back(static_cast<ostrelle_test::NumberedPacket&>(*packet).number);
    return numbers;
}

class PageBatches : public ::testing::Test {
protected:
    void SetUp() override { log_.clear(); }

    // Without a callback of its own a test gets one that records each batch's packet numbers in
    // sent_. The streamer is built directly in the caller's variable, so it needs no copy or move.
    SubscribersStreamer makeStreamer(SendPacketsFunction send = {}) {
        if (!send) send = [this](PacketBatch batch) { sent_.push_back(numbersOf(batch)); };
        return SubscribersStreamer(std::move(send), connection_, clock_.function());
    }

    // The level of the first line with this message; fails the test when there is none.
    LogLevel levelOf(const std::string& message) const {
        for (const auto& line : log_.lines()) {
            if (line.message == message) return line.level;
        }
        ADD_FAILURE() << "not logged: " << message;
        // ADD_FAILURE does not leave the function, so a value is still needed.
        return LogLevel::INFO;
    }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    ManualClock clock_;
    Connection connection_{ConnectionStatus::Connected, "id", ConnectOptions{}};
    std::vector<std::vector<int>> sent_;
};

TEST_F(PageBatches, ABatchLeavesAtFiveHundredPackets) {
    auto streamer = makeStreamer();
    for (int i = 0; i < 499; ++i) {
        // 499 steps of 0.5 ms make 249.5 ms, short of the interval, so only the size can send this
        // batch.
        clock_.now += 500us;  // 499 packets within 300 ms
        streamer.handlePacket(numbered(i));
    }
    EXPECT_TRUE(sent_.empty());
    streamer.handlePacket(numbered(499));
    streamer.flush();  // returns once the batch taken has been sent
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].size(), 500u);
    EXPECT_EQ(sent_[0].back(), 499);
    EXPECT_EQ(levelOf("Forcing packet batch send due to size limit (500 packets)"), LogLevel::TRACE);
    EXPECT_EQ(levelOf("SubscribersStreamer sending batch of 500 packets"), LogLevel::TRACE);
}

TEST_F(PageBatches, ABatchLeavesWhenThreeHundredMillisecondsHavePassed) {
    auto streamer = makeStreamer();
    clock_.now += 299ms;
    streamer.handlePacket(numbered(1));
    EXPECT_TRUE(sent_.empty());
    clock_.now += 1ms;  // 300 ms since construction
    // The interval restarts when a batch is taken: packets 1 and 2 leave at 300 ms, packet 3 at
    // 599 ms is 299 ms into the next interval and waits, and packet 4 at 900 ms takes it along.
    streamer.handlePacket(numbered(2));
    clock_.now += 299ms;
    streamer.handlePacket(numbered(3));
    clock_.now += 301ms;
    streamer.handlePacket(numbered(4));
    streamer.flush();
    EXPECT_EQ(sent_, (std::vector<std::vector<int>>{{1, 2}, {3, 4}}));
}

TEST_F(PageBatches, FlushSendsTheWaitingBatchOnlyInAnAcceptedStatus) {
    auto streamer = makeStreamer();
    for (int i = 0; i < 12; ++i) streamer.handlePacket(numbered(i));
    // A flush in a refused status keeps the batch: the same 12 packets go out once the status is
    // Stopped.
    connection_.status = ConnectionStatus::Connecting;
    streamer.flush();
    EXPECT_TRUE(sent_.empty());
    connection_.status = ConnectionStatus::Stopped;
    streamer.flush();
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].size(), 12u);
    EXPECT_TRUE(log_.contains("Sending remaining 12 packets during flush"));
    connection_.status = ConnectionStatus::Failed;
    streamer.handlePacket(numbered(99));
    connection_.status = ConnectionStatus::Connected;
    streamer.flush();
    EXPECT_EQ(sent_.size(), 1u);  // the packet in "failed" was never taken
}

TEST_F(PageBatches, NullPacketsAreRemovedWithAWarning) {
    auto streamer = makeStreamer();
    streamer.handlePacket(nullptr);
    streamer.handlePacket(nullptr);
    streamer.flush();
    // Nulls are taken like other packets and removed at sending; a batch of nothing else never
    // reaches the callback.
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(levelOf("WARNING: Batch contained 2 null packets (removed before send)"), LogLevel::INFO);
    EXPECT_EQ(levelOf("No valid packets to send after filtering"), LogLevel::INFO);

    streamer.handlePacket(numbered(1));
    streamer.handlePacket(nullptr);
    streamer.handlePacket(numbered(2));
    streamer.flush();
    EXPECT_EQ(sent_, (std::vector<std::vector<int>>{{1, 2}}));
    EXPECT_TRUE(log_.contains("WARNING: Batch contained 1 null packets (removed before send)"));
}

TEST_F(PageBatches, AFailingCallbackIsLoggedAndTheNextBatchStillLeaves) {
    int calls = 0;
    auto streamer = makeStreamer([&](PacketBatch batch) {
        // Each packet is flushed alone, so call 1 throws a std::exception, call 2 something else,
        // and only batch 3 is recorded.
        if (++calls == 1) throw std::runtime_error("page went away");
        if (calls == 2) throw 7;
        sent_.push_back(numbersOf(batch));
    });
    for (int i = 1; i <= 3; ++i) {
        streamer.handlePacket(numbered(i));
        streamer.flush();
    }
    EXPECT_EQ(sent_, (std::vector<std::vector<int>>{{3}}));
    EXPECT_TRUE(log_.contains("Exception in streamer::sendBatch: page went away"));
    EXPECT_TRUE(log_.contains("Unknown exception in streamer::sendBatch"));
}

TEST_F(PageBatches, AnEmptyCallbackIsReportedForEveryBatch) {
    // The empty callback is wrapped in a function that is itself callable; an empty one would make
    // makeStreamer use its recorder, and the message would not be logged.
    auto streamer = makeStreamer(SubscribersStreamer::createSendPacketsFunction({}));
    for (int i = 0; i < 2; ++i) {
        streamer.handlePacket(numbered(i));
        streamer.flush();
    }
    EXPECT_EQ(log_.count("No callback defined for streamer in sendPacketsToSubscribers function"), 2u);
}

// A page callback that takes its time holds up neither the delivering thread (which delivers under
// the connections table's shared lock) nor a streamer change that needs that lock exclusively, and
// the batches still reach the page in the order they were taken.
TEST_F(PageBatches, ASlowPageHoldsUpNeitherDeliveryNorStreamerChanges) {
    constexpr auto kSlowPage = 500ms;
    std::mutex mutex;
    std::condition_variable changed;
    bool firstStarted = false;
    bool released = false;
    bool firstWaitedOut = false;
    std::vector<std::vector<int>> pageBatches;  // under mutex
    auto send = [&](PacketBatch batch) {
        std::unique_lock lock(mutex);
        if (pageBatches.empty() && !firstStarted) {
            firstStarted = true;
            changed.notify_all();
            // The wait lets go of the mutex and gives false when 500 ms pass without a release, so
            // a blocked delivery fails the check below instead of hanging.
            firstWaitedOut = !changed.wait_for(lock, kSlowPage, [&] { return released; });
        }
        pageBatches.push_back(numbersOf(batch));
    };

    ConnectionTable table;
    table.insert(std::make_unique<Connection>(ConnectionStatus::Connected, "id", ConnectOptions{}));
    Connection& record = *table.find("id");
    auto streamer = std::make_shared<SubscribersStreamer>(send, record, clock_.function());
    ASSERT_TRUE(table.appendStreamer("id", streamer));

    const auto deliverBatchOf = [&](int number) {
        clock_.now += SubscribersStreamer::kSendInterval;  // every packet leaves in a batch of its own
        ASSERT_TRUE(deliverPacket(table, "id", numbered(number)));
    };
    deliverBatchOf(1);
    {
        std::unique_lock lock(mutex);
        // Batch 1 has to be inside the callback before the others are delivered, or they might not
        // meet a busy page.
        changed.wait(lock, [&] { return firstStarted; });
    }
    // The page now sits on batch 1.
    for (int number = 2; number <= 50; ++number) deliverBatchOf(number);
    // Batches 2 to 50 are still waiting here, so both streamer changes run while the page is busy.
    EXPECT_TRUE(table.appendStreamer("id", std::make_shared<SubscribersStreamer>(send, record, clock_.function())));
    EXPECT_EQ(removeStreamers(table, "id", "nothing of that name"), 0u);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    // Returns after the 49 waiting batches have gone out; the outbox must have had room for all of
    // them.
    streamer->flush();

    std::lock_guard lock(mutex);
    EXPECT_FALSE(firstWaitedOut) << "delivery or the streamer change waited for the page";
    std::vector<std::vector<int>> expected;
    for (int number = 1; number <= 50; ++number) expected.push_back({number});
    EXPECT_EQ(pageBatches, expected);
}

TEST_F(PageBatches, BatchesTakenOnSeveralThreadsLeaveInTheOrderTaken) {
    // The clock is read under the batch lock right before a batch is taken; this one moves on by a
    // whole interval at every reading, so every packet leaves alone, and notes whose packet it was.
    thread_local int current = 0;  // 0: the constructor's reading
    std::mutex mutex;
    std::vector<int> takeOrder;
    std::chrono::steady_clock::time_point now{};
    std::vector<int> sentOrder;
    SubscribersStreamer streamer(
        [&](PacketBatch batch) {
            for (int number : numbersOf(batch)) sentOrder.push_back(number);
        },
        connection_,
        [&] {
            std::lock_guard lock(mutex);
            // current belongs to the calling thread and is deliverer's loop counter, so this is
            // the packet being handled when the clock is read.
            if (current != 0) takeOrder.push_back(current);
            return now += SubscribersStreamer::kSendInterval;
        });
    // Fewer batches in all than the outbox holds, so none can be pushed out.
    auto deliverer = [&](int first) {
        for (current = first; current < first + 30; ++current) streamer.handlePacket(numbered(current));
    };
    std::thread a(deliverer, 1000);
    std::thread b(deliverer, 2000);
    std::thread c(deliverer, 3000);
    a.join();
    b.join();
    c.join();
    streamer.flush();
    std::lock_guard lock(mutex);
    // How the threads interleave differs between runs, so the order is compared with the one
    // noted, not with fixed numbers.
    EXPECT_EQ(sentOrder, takeOrder);
}

TEST(BatchOutbox, AFullOutboxPushesOutItsOldestBatchAndSaysSo) {
    auto& log = ostrelle_test::installLogCapture();
    log.clear();
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    std::vector<std::size_t> sizes;
    {
        BatchOutbox outbox(
            [&](PacketBatch batch) {
                std::unique_lock lock(mutex);
                // Only the first batch is held; later calls go straight to recording their size.
                if (sizes.empty() && !holding) {
                    holding = true;
                    changed.notify_all();
                    changed.wait(lock, [&] { return released; });
                }
                sizes.push_back(batch.size());
            },
            2);
        outbox.push(PacketBatch(1));
        {
            std::unique_lock lock(mutex);
            // Batch 1 has left the queue for the callback by now, so it does not count towards the
            // two that may wait.
            changed.wait(lock, [&] { return holding; });
        }
        outbox.push(PacketBatch(2));
        outbox.push(PacketBatch(3));
        outbox.push(PacketBatch(4));  // the outbox holds two: batch 2 goes
        {
            std::lock_guard lock(mutex);
            // Must happen before the block ends: the destructor sends what waits and would
            // otherwise wait on the held callback for ever.
            released = true;
        }
        changed.notify_all();
    }  // the destructor sends what waits
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 3, 4}));
    EXPECT_TRUE(
        log.contains("WARNING: Page is not taking packet batches; dropped the oldest waiting batch of 2 packets"));
}

}  // namespace
}  // namespace ostrelle
