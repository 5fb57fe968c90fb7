#pragma once
// The subscriptions of one Bluetooth LE device and the delivery of its notifications to them, with the
// guarantee every backend gives: once unsubscribe has returned, that handler runs no more.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ble_device.hpp"

namespace ostrelle::platform {

class NotificationSubscriptions {
public:
    SubscriptionId subscribe(std::uint16_t handle, NotificationHandler handler);
    // Waits for a call of this handler in progress, unless called from the delivery thread itself.
    void unsubscribe(SubscriptionId id);
    // Runs every handler subscribed to this handle, on the calling thread (the device's delivery thread);
    // whatever a handler throws stays with its notification.
    void deliver(std::uint16_t handle, const std::vector<std::uint8_t>& value);
    // The thread that calls deliver; unsubscribe from it returns at once.
    void setDeliveryThread(std::thread::id id);

private:
    struct Subscription {
        std::uint16_t handle;
        NotificationHandler handler;
    };

    std::mutex mutex_;
    std::condition_variable deliveryDone_;
    std::map<SubscriptionId, Subscription> subscriptions_;
    SubscriptionId nextId_ = 1;
    SubscriptionId delivering_ = 0;  // the subscription whose handler runs now, 0 for none
    std::thread::id deliveryThread_;
};

}  // namespace ostrelle::platform
