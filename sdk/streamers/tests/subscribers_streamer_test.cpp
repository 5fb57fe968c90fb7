#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "numbered_packet.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "streamers/subscribers_streamer.hpp"

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using ostrelle_test::numbered;

// A steady clock the test moves by hand.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    SteadyNow function() {
        return [this] { return now; };
    }
};

std::vector<int> numbersOf(const PacketBatch& batch) {
    std::vector<int> numbers;
    for (const auto& packet : batch) numbers.push_back(static_cast<ostrelle_test::NumberedPacket&>(*packet).number);
    return numbers;
}

class PageBatches : public ::testing::Test {
protected:
    void SetUp() override { log.clear(); }

    SubscribersStreamer makeStreamer(SendPacketsFunction send = {}) {
        if (!send) send = [this](PacketBatch batch) { sent.push_back(numbersOf(batch)); };
        return SubscribersStreamer(std::move(send), connection, clock.function());
    }

    // The level of the first line with this message; fails the test when there is none.
    LogLevel levelOf(const std::string& message) const {
        for (const auto& line : log.lines()) {
            if (line.message == message) return line.level;
        }
        ADD_FAILURE() << "not logged: " << message;
        return LogLevel::INFO;
    }

    ostrelle_test::LogCapture& log = ostrelle_test::installLogCapture();
    ManualClock clock;
    Connection connection{ConnectionStatus::Connected, "id", ConnectOptions{}};
    std::vector<std::vector<int>> sent;
};

TEST_F(PageBatches, ABatchLeavesAtFiveHundredPackets) {
    auto streamer = makeStreamer();
    for (int i = 0; i < 499; ++i) {
        clock.now += 500us;  // 499 packets within 300 ms
        streamer.handlePacket(numbered(i));
    }
    EXPECT_TRUE(sent.empty());
    streamer.handlePacket(numbered(499));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 500u);
    EXPECT_EQ(sent[0].back(), 499);
    EXPECT_EQ(levelOf("Forcing packet batch send due to size limit (500 packets)"), LogLevel::TRACE);
    EXPECT_EQ(levelOf("SubscribersStreamer sending batch of 500 packets"), LogLevel::TRACE);
}

TEST_F(PageBatches, ABatchLeavesWhenThreeHundredMillisecondsHavePassed) {
    auto streamer = makeStreamer();
    clock.now += 299ms;
    streamer.handlePacket(numbered(1));
    EXPECT_TRUE(sent.empty());
    clock.now += 1ms;  // 300 ms since construction
    streamer.handlePacket(numbered(2));
    clock.now += 299ms;
    streamer.handlePacket(numbered(3));
    clock.now += 301ms;
    streamer.handlePacket(numbered(4));
    EXPECT_EQ(sent, (std::vector<std::vector<int>>{{1, 2}, {3, 4}}));
}

TEST_F(PageBatches, FlushSendsTheWaitingBatchOnlyInAnAcceptedStatus) {
    auto streamer = makeStreamer();
    for (int i = 0; i < 12; ++i) streamer.handlePacket(numbered(i));
    connection.status = ConnectionStatus::Connecting;
    streamer.flush();
    EXPECT_TRUE(sent.empty());
    connection.status = ConnectionStatus::Stopped;
    streamer.flush();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 12u);
    EXPECT_TRUE(log.contains("Sending remaining 12 packets during flush"));
    connection.status = ConnectionStatus::Failed;
    streamer.handlePacket(numbered(99));
    connection.status = ConnectionStatus::Connected;
    streamer.flush();
    EXPECT_EQ(sent.size(), 1u);  // the packet in "failed" was never taken
}

TEST_F(PageBatches, NullPacketsAreRemovedWithAWarning) {
    auto streamer = makeStreamer();
    streamer.handlePacket(nullptr);
    streamer.handlePacket(nullptr);
    streamer.flush();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(levelOf("WARNING: Batch contained 2 null packets (removed before send)"), LogLevel::INFO);
    EXPECT_EQ(levelOf("No valid packets to send after filtering"), LogLevel::INFO);

    streamer.handlePacket(numbered(1));
    streamer.handlePacket(nullptr);
    streamer.handlePacket(numbered(2));
    streamer.flush();
    EXPECT_EQ(sent, (std::vector<std::vector<int>>{{1, 2}}));
    EXPECT_TRUE(log.contains("WARNING: Batch contained 1 null packets (removed before send)"));
}

TEST_F(PageBatches, AFailingCallbackIsLoggedAndTheNextBatchStillLeaves) {
    int calls = 0;
    auto streamer = makeStreamer([&](PacketBatch batch) {
        if (++calls == 1) throw std::runtime_error("page went away");
        if (calls == 2) throw 7;
        sent.push_back(numbersOf(batch));
    });
    for (int i = 1; i <= 3; ++i) {
        streamer.handlePacket(numbered(i));
        streamer.flush();
    }
    EXPECT_EQ(sent, (std::vector<std::vector<int>>{{3}}));
    EXPECT_TRUE(log.contains("Exception in streamer::sendBatch: page went away"));
    EXPECT_TRUE(log.contains("Unknown exception in streamer::sendBatch"));
}

TEST_F(PageBatches, AnEmptyCallbackIsReportedForEveryBatch) {
    auto streamer = makeStreamer(SubscribersStreamer::createSendPacketsFunction({}));
    for (int i = 0; i < 2; ++i) {
        streamer.handlePacket(numbered(i));
        streamer.flush();
    }
    EXPECT_EQ(log.count("No callback defined for streamer in sendPacketsToSubscribers function"), 2u);
}

TEST_F(PageBatches, OverlappingSendsLeaveInTheOrderTheirBatchesWereTaken) {
    // The first send is held until the second batch has been taken on another thread; the
    // second must still reach the page after the first.
    std::atomic<bool> firstStarted{false};
    std::atomic<bool> secondTaken{false};
    std::mutex sentMutex;
    auto streamer = makeStreamer([&](PacketBatch batch) {
        const auto numbers = numbersOf(batch);
        if (numbers.front() == 1) {
            firstStarted = true;
            while (!secondTaken.load()) std::this_thread::yield();
        }
        std::lock_guard lock(sentMutex);
        sent.push_back(numbers);
    });
    streamer.handlePacket(numbered(1));
    std::thread first([&] { streamer.flush(); });
    while (!firstStarted.load()) std::this_thread::yield();
    streamer.handlePacket(numbered(2));
    std::thread second([&] { streamer.flush(); });
    // The second flush takes its batch in the same locked step as it logs.
    while (log.count("Sending remaining 1 packets during flush") < 2) std::this_thread::yield();
    secondTaken = true;
    first.join();
    second.join();
    EXPECT_EQ(sent, (std::vector<std::vector<int>>{{1}, {2}}));
}

}  // namespace
}  // namespace ostrelle
