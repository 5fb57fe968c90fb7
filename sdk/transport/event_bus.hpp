#pragma once
// Process-wide publish/subscribe of byte events (command responses found in a data stream).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrelle {

class EventBus {
public:
    using Callback = std::function<void(const std::vector<std::uint8_t>&)>;

    static EventBus& getInstance();

    // Ids start at 1 and grow by one per subscription, across event names.
    std::uint64_t subscribe(const std::string& eventName, Callback callback);
    // Once this returns, the subscriber is not running and will not run again (unless it is the
    // caller itself, unsubscribing from inside its own callback).
    void unsubscribe(const std::string& eventName, std::uint64_t subscriptionId);
    // Calls every subscriber of the moment, in subscription order, on this thread.
    void publish(const std::string& eventName, const std::vector<std::uint8_t>& data);

private:
    struct Subscriber;
    struct EventSubscriber {
        std::uint64_t id;
        std::shared_ptr<Subscriber> subscriber;
    };

    std::unordered_map<std::string, std::vector<EventSubscriber>> subscribers_;
    std::mutex busMutex_;
    std::atomic<std::uint64_t> nextSubscriptionId_{1};
};

}  // namespace ostrelle
