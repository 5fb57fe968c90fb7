/*
 * Keeps handlers by subscription id and runs those that match a notification's handle. Handlers
 * run without the mutex held, so they may subscribe or unsubscribe themselves. delivering_ holds a
 * single id, so deliver must run on one thread at a time.
 */
#include "platform/notification_subscriptions.hpp"

namespace ostrelle::platform {

SubscriptionId NotificationSubscriptions::subscribe(std::uint16_t handle, NotificationHandler handler) {
    std::lock_guard lock(mutex_);
    const SubscriptionId id = nextId_++;
    subscriptions_.emplace(id, Subscription{handle, std::move(handler)});
    return id;
}

void NotificationSubscriptions::unsubscribe(SubscriptionId id) {
    std::unique_lock lock(mutex_);
    // Erasing first keeps deliver from starting this handler again; the wait below then covers
    // only a call already running.
    subscriptions_.erase(id);
    if (std::this_thread::get_id() == deliveryThread_) return;  // from inside a handler: that call is the last
    deliveryDone_.wait(lock, [&] { return delivering_ != id; });
}

void NotificationSubscriptions::setDeliveryThread(std::thread::id id) {
    std::lock_guard lock(mutex_);
    deliveryThread_ = id;
}

void NotificationSubscriptions::deliver(std::uint16_t handle, const std::vector<std::uint8_t>& value) {
    std::vector<SubscriptionId> targets;
    {
        // The ids are collected first because handlers may change the map. A handler added during
        // delivery does not get this notification.
        std::lock_guard lock(mutex_);
        for (const auto& [id, subscription] : subscriptions_)
            if (subscription.handle == handle) targets.push_back(id);
    }
    for (SubscriptionId id : targets) {
        NotificationHandler handler;
        {
            std::lock_guard lock(mutex_);
            const auto it = subscriptions_.find(id);
            if (it == subscriptions_.end()) continue;  // unsubscribed meanwhile
            handler = it->second.handler;
            // Set under the same lock as the lookup: unsubscribe either erases the entry before it
            // is found or sees its id here and waits.
            delivering_ = id;
        }
        try {
            handler(value);
        } catch (...) {
            // A handler's failure stays with its notification, as on the platform: the delivery thread goes on.
        }
        {
            std::lock_guard lock(mutex_);
            delivering_ = 0;
        }
        deliveryDone_.notify_all();
    }
}

}  // namespace ostrelle::platform
