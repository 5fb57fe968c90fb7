#pragma once
// A simulated LE device over the simulator's GATT link: one reader thread delivers answers to the waiting
// callers and notifications to the subscribed handlers, in order.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "ostrelle_sim/link.hpp"
#include "platform/ble_device.hpp"
#include "platform/notification_subscriptions.hpp"
#include "platform/timings.hpp"

namespace ostrelle::platform {

class SimBleDevice final : public BleDevice {
public:
    SimBleDevice(std::uint64_t address, sim::UniqueFd link, const PlatformTimings& timings);
    ~SimBleDevice() override;

    std::uint64_t address() const override { return address_; }
    bool isPaired() override;
    std::int32_t pair() override;
    std::int32_t requestAccess() override;
    GattResult<GattService> services() override;
    GattResult<GattCharacteristic> characteristics(const GattService& service) override;
    GattStatus writeClientConfiguration(const GattCharacteristic& characteristic, ClientConfiguration value) override;
    GattStatus writeWithResponse(const GattCharacteristic& characteristic,
                                 std::span<const std::uint8_t> value) override;
    SubscriptionId subscribe(const GattCharacteristic& characteristic, NotificationHandler handler) override;
    void unsubscribe(SubscriptionId id) override;
    void close() override;
    void setLinkLostHandler(std::function<void()> handler) override;

private:
    // Sends a request and waits (bounded) for its answer; raises PlatformError on time-out, link loss or an
    // error code in the answer.
    sim::Bytes request(sim::link::Op op, sim::Bytes body);
    void readLoop();

    const std::uint64_t address_;
    const PlatformTimings timings_;
    sim::UniqueFd link_;

    std::mutex mutex_;
    std::condition_variable answered_;
    std::uint32_t nextRequestId_ = 1;
    std::map<std::uint32_t, std::optional<sim::link::Response>> pending_;
    bool linkDown_ = false;

    NotificationSubscriptions subscriptions_;

    std::thread reader_;
    std::thread::id readerId_;
    std::mutex closeMutex_;
    bool closed_ = false;
    std::atomic<bool> closing_{false};
    std::mutex linkLostMutex_;
    std::function<void()> linkLost_;
};

}  // namespace ostrelle::platform
