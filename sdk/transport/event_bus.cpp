/*
 * Delivers byte events by name to callbacks on the publishing thread. publish copies the list of
 * subscribers under the bus lock and then calls them without it, so a callback may itself publish,
 * subscribe or unsubscribe. Each subscriber has its own lock and records the threads running it;
 * unsubscribe takes it off the list first and then waits for those threads. Shared ownership keeps
 * a subscriber alive while a delivery still holds it.
 */
#include "transport/event_bus.hpp"

#include <algorithm>
#include <thread>

#include "logging/logger.hpp"

namespace ostrelle {

// A subscription's callback with the bookkeeping that lets unsubscribe wait for a delivery in
// progress on another thread.
struct EventBus::Subscriber {
    explicit Subscriber(Callback function) : callback(std::move(function)) {}

    // Marks the start of a delivery; false once the subscription is gone.
    bool enter() {
        // One lock covers both the test and the entry in running, so remove either sees this
        // delivery and waits for it, or has set removed before and the delivery does not start.
        std::lock_guard lock(mutex);
        if (removed) return false;
        running.push_back(std::this_thread::get_id());
        return true;
    }
    void leave() {
        {
            std::lock_guard lock(mutex);
            // Erases one entry, not all of this thread's: a callback that publishes its own event
            // is entered twice on one thread, and the outer delivery is still running.
            running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
        }
        idle.notify_all();
    }
    // Stops further deliveries and waits for those running on other threads.
    void remove() {
        std::unique_lock lock(mutex);
        removed = true;
        const auto self = std::this_thread::get_id();
        // Entries of the calling thread do not count, or a callback that unsubscribes itself would
        // wait for itself forever. With A and B running and A calling, the wait ends when B
        // leaves.
        idle.wait(lock,
                  [&] { return std::all_of(running.begin(), running.end(), [&](auto id) { return id == self; }); });
    }

    Callback callback;
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<std::thread::id> running;
    bool removed = false;
};

EventBus& EventBus::getInstance() {
    // Never destroyed: listeners of records that are still attached at exit unsubscribe from it
    // whenever they go, whatever the order of process-wide destruction.
    static EventBus& instance = *new EventBus;
    return instance;
}

std::uint64_t EventBus::subscribe(const std::string& eventName, Callback callback) {
    try {
        const std::uint64_t id = nextSubscriptionId_.fetch_add(1);
        auto subscriber = std::make_shared<Subscriber>(std::move(callback));
        std::lock_guard lock(busMutex_);
        subscribers_[eventName].push_back({id, std::move(subscriber)});
        return id;
    } catch (const std::exception&) {
        logInfo("Exception in EventBus::subscribe");
        throw;
    } catch (...) {
        logInfo("Unknown exception in EventBus::subscribe");
        throw;
    }
}

void EventBus::unsubscribe(const std::string& eventName, std::uint64_t subscriptionId) {
    try {
        std::vector<std::shared_ptr<Subscriber>> removed;
        {
            std::lock_guard lock(busMutex_);
            const auto entry = subscribers_.find(eventName);
            if (entry == subscribers_.end()) return;
            auto& list = entry->second;
            for (auto it = list.begin(); it != list.end();) {
                if (it->id == subscriptionId) {
                    // Moved out of the list so that the waiting can happen after the bus lock is
                    // released.
                    removed.push_back(std::move(it->subscriber));
                    it = list.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& subscriber : removed) subscriber->remove();  // outside busMutex: a delivery may publish
    } catch (const std::exception&) {
        logInfo("Exception in EventBus::unsubscribe");
        throw;
    } catch (...) {
        logInfo("Unknown exception in EventBus::unsubscribe");
        throw;
    }
}

void EventBus::publish(const std::string& eventName, const std::vector<std::uint8_t>& data) {
    std::vector<std::shared_ptr<Subscriber>> targets;
    try {
        std::lock_guard lock(busMutex_);
        const auto entry = subscribers_.find(eventName);
        if (entry != subscribers_.end()) {
            for (const auto& subscription : entry->second) targets.push_back(subscription.subscriber);
        }
    } catch (const std::exception&) {
        logInfo("Exception in EventBus::publish");
        throw;
    } catch (...) {
        logInfo("Unknown exception in EventBus::publish");
        throw;
    }

    if (targets.empty()) {
        logTrace("No subscribers for event: " + eventName);
        return;
    }
    for (const auto& target : targets) {
        // Skips a subscriber that was removed after the list was copied.
        if (!target->enter()) continue;
        try {
            target->callback(data);
        } catch (const std::exception& error) {
            // An exception stays with its callback: the next subscribers are still called, and
            // leave below still runs. Without leave, an unsubscribe from another thread would wait
            // forever.
            logInfo(std::string("Exception in event callback: ") + error.what());
        } catch (...) {
            logInfo("Unknown exception in event callback");
        }
        target->leave();
    }
}

}  // namespace ostrelle
