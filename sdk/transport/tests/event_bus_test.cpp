/*
 * Tests the process-wide event bus through subscribe, publish and unsubscribe. Handlers leave
 * their traces in local variables captured by reference, which the checks read after publish
 * returns. The last test instead publishes from a second thread while the test thread
 * unsubscribes, so its shared flags are atomic.
 */
#include "transport/event_bus.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace ostrelle;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Each test uses its own event name: the bus is one per process.
std::string uniqueEvent() {
    static std::atomic<int> counter{0};
    return "TEST_EVENT_" + std::to_string(counter++);
}

TEST(EventBus, IdsGrowByOneAcrossEventNames) {
    EventBus& bus = EventBus::getInstance();
    const auto first = bus.subscribe(uniqueEvent(), [](const Bytes&) {});
    const auto second = bus.subscribe(uniqueEvent(), [](const Bytes&) {});
    // Compared with first, not a fixed number, because other tests in the process also draw ids.
    EXPECT_EQ(second, first + 1);
}

TEST(EventBus, DeliversInOrderAndAThrowingSubscriberDoesNotStopTheNext) {
    EventBus& bus = EventBus::getInstance();
    const std::string event = uniqueEvent();
    std::vector<std::string> calls;
    bus.subscribe(event, [&](const Bytes& data) { calls.push_back("a" + std::to_string(data.size())); });
    bus.subscribe(event, [](const Bytes&) { throw std::runtime_error("boom"); });
    // An int is not a std::exception, so a handler catching only that type would let this one
    // escape.
    bus.subscribe(event, [](const Bytes&) { throw 42; });
    bus.subscribe(event, [&](const Bytes& data) { calls.push_back("d" + std::to_string(data[0])); });
    bus.publish(event, {7, 8});
    // Two bytes were sent, giving a2; the first is 7, giving d7.
    EXPECT_EQ(calls, (std::vector<std::string>{"a2", "d7"}));
}

TEST(EventBus, UnsubscribedOrUnknownEventsCallNothing) {
    EventBus& bus = EventBus::getInstance();
    const std::string event = uniqueEvent();
    int calls = 0;
    const auto id = bus.subscribe(event, [&](const Bytes&) { ++calls; });
    // Steps of 1 and 10 show who ran: 10 means only this one, 11 both.
    const auto kept = bus.subscribe(event, [&](const Bytes&) { calls += 10; });
    bus.unsubscribe(event, id);
    bus.publish(event, {1});
    EXPECT_EQ(calls, 10);
    bus.unsubscribe(event, kept);
    bus.publish(event, {1});
    bus.publish(uniqueEvent(), {1});
    EXPECT_EQ(calls, 10);
}

TEST(EventBus, ASubscriberMayChangeSubscriptionsWhileBeingCalled) {
    EventBus& bus = EventBus::getInstance();
    const std::string event = uniqueEvent();
    int selfCalls = 0, laterCalls = 0;
    // Captured by reference, since the id exists only once subscribe has returned.
    std::uint64_t self = 0;
    self = bus.subscribe(event, [&](const Bytes&) {
        ++selfCalls;
        bus.unsubscribe(event, self);  // from inside its own callback: must not wait for itself
        bus.subscribe(event, [&](const Bytes&) { ++laterCalls; });
    });
    bus.publish(event, {1});
    EXPECT_EQ(laterCalls, 0);  // the delivery in progress works from its own copy
    bus.publish(event, {1});
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(laterCalls, 1);
}

// A handler being destroyed must never be called once unsubscribe has returned.
TEST(EventBus, NoCallbackRunsAfterUnsubscribeReturns) {
    EventBus& bus = EventBus::getInstance();
    const std::string event = uniqueEvent();
    for (int round = 0; round < 200; ++round) {
        auto alive = std::make_shared<std::atomic<bool>>(true);
        std::atomic<bool> calledWhileDead{false};
        const auto id = bus.subscribe(event, [alive, &calledWhileDead](const Bytes&) {
            if (!alive->load()) calledWhileDead = true;
            // Widens the gap between the two checks, so an unsubscribe that returns mid-callback
            // is caught by the second.
            std::this_thread::yield();
            if (!alive->load()) calledWhileDead = true;
        });
        std::atomic<bool> stop{false};
        std::thread publisher([&] {
            while (!stop) bus.publish(event, {1});
        });
        std::this_thread::yield();
        bus.unsubscribe(event, id);
        alive->store(false);
        // The publisher keeps going meanwhile, giving a late callback time to show.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        stop = true;
        // Joined before the check, as ASSERT_FALSE leaves the test on failure and the thread uses
        // this round's locals.
        publisher.join();
        ASSERT_FALSE(calledWhileDead) << "round " << round;
    }
}

}  // namespace
