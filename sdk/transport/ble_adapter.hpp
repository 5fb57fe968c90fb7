#pragma once
// The main model over Bluetooth LE, for its metrics session: connects by address (pairing first when
// needed), discovers the GATT services, subscribes to every notifying characteristic, writes command
// bytes to the vendor write characteristics and lists what it discovered. Each notification value goes
// to the data callback on the platform's delivery thread.
//
// Only its listener calls it. The characteristic lists are locked, so a command written while a
// reconnect rebuilds them sees the old or the new lists whole. Disconnecting (and destruction) removes
// the notification registrations first, so no value reaches a callback afterwards.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bluetooth_platform.hpp"

namespace ostrelle {

struct CharacteristicInfo {
    std::string uuid;
    std::string service;
    std::string props;
};

class BLEAdapter {
public:
    using DataCallback = std::function<void(const std::vector<std::uint8_t>& value)>;

    explicit BLEAdapter(std::shared_ptr<platform::BluetoothPlatform> platform = platform::bluetoothPlatform());
    ~BLEAdapter();
    BLEAdapter(const BLEAdapter&) = delete;
    BLEAdapter& operator=(const BLEAdapter&) = delete;

    bool initialize();
    void setDataCallback(DataCallback callback);
    // Called on the platform's thread when the link of the connected device ends by itself.
    void setLinkLostCallback(std::function<void()> callback);

    // May raise platform::PlatformError when the device cannot be looked up or its pairing state read.
    bool connectToDeviceById(std::uint64_t address);
    bool setupGattServices();
    bool subscribeToNotifications();
    // True when one vendor write characteristic acknowledged the bytes.
    bool sendCommand(const std::vector<std::uint8_t>& bytes);
    // The characteristics of the last service discovery, also after a disconnect.
    std::string getCharacteristicsJson() const;
    bool disconnect();

private:
    struct ConnectedDevice {
        std::unique_ptr<platform::BleDevice> bleDevice;
        std::atomic<bool> isConnected{false};
    };

    bool pairAndAuthenticate();
    void handleNotification(const std::vector<std::uint8_t>& value);
    // Removes the registrations, then closes and releases the device. Reached from one of the device's
    // own notifications, the device is kept until the next connect or the adapter's end instead.
    void releaseDevice(std::shared_ptr<ConnectedDevice> record, std::vector<platform::SubscriptionId> subscriptions);
    std::shared_ptr<ConnectedDevice> device() const;
    // One write with response; Insufficient Encryption gets one access request and one more write.
    bool writeToCharacteristic(platform::BleDevice& device, const platform::GattCharacteristic& characteristic,
                               const std::vector<std::uint8_t>& bytes);

    std::shared_ptr<platform::BluetoothPlatform> platform_;

    // The device and its registrations: changed by connect and disconnect, read by the commands.
    mutable std::mutex deviceMutex_;
    std::shared_ptr<ConnectedDevice> connectedDevice_;
    std::vector<platform::SubscriptionId> subscriptions_;
    std::vector<std::shared_ptr<ConnectedDevice>> retiredDevices_;

    mutable std::mutex listsMutex_;
    std::vector<platform::GattCharacteristic> writeCharacteristics_;
    std::vector<platform::GattCharacteristic> notifyCharacteristics_;
    std::vector<CharacteristicInfo> characteristicInfos_;

    mutable std::mutex callbackMutex_;
    std::shared_ptr<const DataCallback> dataCallback_;
    std::function<void()> linkLostCallback_;
};

// The device id of a connection ("AA:BB:CC:DD:EE:FF", also with '-' or no separators) as a 48-bit
// address; any other text read whole as a hexadecimal number, 0 when it is none. A six-pair text with
// a pair that is not hexadecimal raises std::invalid_argument.
std::uint64_t parseMacAddress(const std::string& text);
// "{0000180f-0000-1000-8000-00805f9b34fb}": braces, lowercase, 8-4-4-4-12.
std::string guidToString(const platform::Uuid& uuid);
// "Read,Write,Notify" and the shorter forms; empty when none of the three bits is set.
std::string propertiesText(std::uint32_t properties);

}  // namespace ostrelle
