#pragma once
// A Bluetooth LE device through BlueZ: Device1.Connect with its services resolved, GATT objects read from
// the object manager, StartNotify with the Value changes delivered in order on the device's own thread,
// and the link watched (Connected, the device's objects, bluetoothd itself) so that a lost link releases
// every waiting caller at once. Closing disconnects only a link this device brought up.
#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ble_device.hpp"
#include "platform/bluez_bus.hpp"
#include "platform/notification_subscriptions.hpp"
#include "platform/timings.hpp"

namespace ostrelle::platform {

class BluezBleDevice final : public BleDevice {
public:
    // Connects the device at this object path and waits for its services. Null when the device does not
    // answer the connect; PlatformError when its services never resolve or BlueZ is gone.
    static std::unique_ptr<BluezBleDevice> open(std::shared_ptr<BluezBus> bus, std::string path, std::uint64_t address,
                                                const PlatformTimings& timings);
    ~BluezBleDevice() override;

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
    BluezBleDevice(std::shared_ptr<BluezBus> bus, std::string path, std::uint64_t address,
                   const PlatformTimings& timings);

    struct Event {
        bool linkLost = false;
        std::uint16_t handle = 0;
        std::vector<std::uint8_t> value;
    };

    // Connect, then the services resolved; see open.
    bool connect();
    // A boolean property of the device; raises BusCallError.
    bool deviceFlag(const char* name);
    void watchSignals();
    // A bounded call on org.bluez that a close or a lost link cancels; raises BusCallError.
    VariantPtr call(const std::string& path, const char* interface, const char* method, GVariant* parameters,
                    const GVariantType* replyType, std::chrono::milliseconds wait);
    // Raises PlatformError (kDeviceNotConnected) once the device is closed or its link is gone.
    void requireLink();
    std::string characteristicPath(std::uint16_t handle);
    std::string servicePath(std::uint16_t handle);

    // Signal handlers, on the bus thread.
    void onPropertiesChanged(const char* path, GVariant* parameters);
    void onInterfacesRemoved(GVariant* parameters);
    void onBluezOwnerChanged(GVariant* parameters);
    void loseLink();

    void deliveryLoop();
    void queue(Event event);

    const std::shared_ptr<BluezBus> bus_;
    const std::string path_;
    const std::uint64_t address_;
    const PlatformTimings timings_;
    GCancellable* const cancellable_;
    std::vector<unsigned> signalIds_;

    std::mutex mutex_;
    std::condition_variable stateChanged_;
    bool servicesResolved_ = false;
    bool linkDown_ = false;
    bool closed_ = false;
    bool connectedBefore_ = false;  // the system's link was up before this device connected: close leaves it
    std::map<std::uint16_t, std::string> servicePaths_;
    std::map<std::uint16_t, std::string> characteristicPaths_;

    std::mutex eventsMutex_;
    std::condition_variable eventsReady_;
    std::deque<Event> events_;
    bool stopDelivery_ = false;
    NotificationSubscriptions subscriptions_;
    std::thread delivery_;
    std::thread::id deliveryId_;

    std::mutex closeMutex_;
    std::mutex linkLostMutex_;
    std::function<void()> linkLost_;
};

}  // namespace ostrelle::platform
