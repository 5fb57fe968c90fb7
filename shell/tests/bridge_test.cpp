// The bridge without a window: events reach the page in the order raised, held until the page is
// ready, as plain ASCII scripts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/event_outbox.hpp"
#include "bridge/js_text.hpp"

namespace ostrelle::shell {
namespace {

TEST(JsText, EventScriptsAreAsciiWithTheEventAndItsPayload) {
    const auto payload = jsonText(nlohmann::json{{"text", "a\u2028b 😀 é"}, {"bad", std::string("x\xff")}});
    const auto script = eventScript("notifications", payload);
    EXPECT_EQ(script, R"(window.__ostrelleBridge.receive({"event":"notifications","payload":)"
                      R"({"bad":"x\ufffd","text":"a\u2028b \ud83d\ude00 \u00e9"}});)");
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative and
    // let them pass.
    for (const char c : script) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

// The outbox with a fake GTK thread: scheduled drains run when the test says so.
class EventOutboxTest : public ::testing::Test {
protected:
    EventOutboxTest(std::size_t holdLimit = EventOutbox::kHoldLimit)
        : outbox_([this](const std::string& script) { delivered_.push_back(payloadOf(script)); },
                  [this] { ++drainsScheduled_; }, holdLimit) {}

    // Cuts the payload out of the script: 10 is the length of the "payload": marker and 3 that of
    // the closing "});", so a script ending in "payload":7}); gives "7".
    static std::string payloadOf(const std::string& script) {
        const auto start = script.find("\"payload\":") + 10;
        return script.substr(start, script.size() - start - 3);
    }
    // Both ends are included, so postNumbers(6, 6) posts one event.
    void postNumbers(int from, int to) {
        for (int n = from; n <= to; ++n) outbox_.post("e", std::to_string(n));
    }
    std::vector<std::string> numbers(int from, int to) {
        std::vector<std::string> expected;
        for (int n = from; n <= to; ++n) expected.push_back(std::to_string(n));
        return expected;
    }
    // Stops short of pageReady(), which each test calls itself to choose when holding ends.
    void loadPage() {
        outbox_.pageLoading();
        outbox_.pageCommitted();
    }

    std::vector<std::string> delivered_;
    std::atomic<int> drainsScheduled_ = 0;  // posting threads schedule drains
    // Declared last so that the members its callbacks write to are built before it and destroyed
    // after it.
    EventOutbox outbox_;
};

TEST_F(EventOutboxTest, HeldUntilReadyThenDeliveredInOrderThenAtOnce) {
    loadPage();
    postNumbers(1, 3);
    EXPECT_EQ(drainsScheduled_.load(), 1) << "one drain for a burst of posts";
    outbox_.drain();
    // A drain before the page is ready delivers nothing, and it must not lose the events either: 1
    // to 3 are expected below.
    EXPECT_TRUE(delivered_.empty());
    postNumbers(4, 5);  // not drained yet when the page says it is ready
    // Being ready delivers the held events and those not yet drained together, in the order
    // posted.
    outbox_.pageReady();
    EXPECT_EQ(delivered_, numbers(1, 5));

    postNumbers(6, 6);
    outbox_.drain();
    EXPECT_EQ(delivered_, numbers(1, 6));
}

TEST_F(EventOutboxTest, ANewPageIsHeldForAgainAndAReadyCallFromTheOldPageIsIgnored) {
    loadPage();
    outbox_.pageReady();
    outbox_.pageLoading();
    postNumbers(1, 2);
    outbox_.pageReady();  // the old page, before the new one committed
    outbox_.drain();
    EXPECT_TRUE(delivered_.empty());
    outbox_.pageCommitted();
    outbox_.pageReady();
    EXPECT_EQ(delivered_, numbers(1, 2));
}

TEST_F(EventOutboxTest, PostsFromManyThreadsKeepEachThreadsOrder) {
    loadPage();
    outbox_.pageReady();
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // The number carries both thread and position: with 2000 events each, 4001 is event 1
            // of thread 2.
            for (int n = 0; n < kEach; ++n) outbox_.post("e", std::to_string(t * kEach + n));
        });
    }
    // Only this thread drains, so delivered_ needs no lock.
    for (int round = 0; round < 50; ++round) outbox_.drain();  // drains racing the posts
    for (auto& thread : threads) thread.join();
    outbox_.drain();
    ASSERT_EQ(delivered_.size(), std::size_t{kThreads * kEach});
    // Starts at -1 so that position 0 passes. Strictly rising positions below 2000 in every
    // thread, with 8000 events in total, also rule out lost and repeated ones.
    std::vector<int> last(kThreads, -1);
    for (const auto& text : delivered_) {
        const int value = std::stoi(text);
        const auto thread = static_cast<std::size_t>(value / kEach);
        EXPECT_GT(value % kEach, last[thread]);
        last[thread] = value % kEach;
    }
}

class SmallOutboxTest : public EventOutboxTest {
protected:
    SmallOutboxTest() : EventOutboxTest(3) {}
};

TEST_F(SmallOutboxTest, BeyondTheLimitTheOldestHeldEventsAreDropped) {
    loadPage();
    // With a limit of 3, posting 1 to 5 pushes out 1 and 2.
    postNumbers(1, 5);
    outbox_.drain();
    outbox_.pageReady();
    EXPECT_EQ(delivered_, numbers(3, 5));
}

}  // namespace
}  // namespace ostrelle::shell
