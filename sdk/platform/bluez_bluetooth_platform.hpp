#pragma once
// The backend for real headsets: BlueZ over D-Bus for the device list, the adapters and Bluetooth LE, and
// the kernel's RFCOMM sockets for the classic channels.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/bluetooth_platform.hpp"
#include "platform/bluez_objects.hpp"

namespace ostrelle::platform {

class BluezBus;

class BluezBluetoothPlatform final : public BluetoothPlatform {
public:
    // busAddress empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the usual socket). Nothing is
    // reached until the first call.
    explicit BluezBluetoothPlatform(PlatformTimings timings = {}, std::string busAddress = {});
    ~BluezBluetoothPlatform() override;

    const PlatformTimings& timings() const override { return timings_; }
    // Every device BlueZ knows as paired (or bonded).
    std::vector<BluetoothDeviceRecord> listDevices() override;
    std::vector<BluetoothAdapterInfo> adapters() override;
    RadioState radioState() override;
    bool powerOnRadio() override;
    RfcommConnection connectRfcomm(std::uint64_t address, int channel) override;
    std::unique_ptr<BleDevice> openBleDevice(std::uint64_t address) override;

private:
    // The bus with BlueZ on it, connected on first use and again after it closed; null (and the reason
    // told once) when there is none.
    std::shared_ptr<BluezBus> bus();
    // BlueZ's objects, or nothing (and the reason told once) when BlueZ cannot be asked.
    std::optional<bluez::Objects> objects(std::shared_ptr<BluezBus>& bus);
    // Why real headsets cannot be listed, in one log line and one line on standard error, once until the
    // reason changes or goes away.
    void tellUnavailable(const std::string& reason);
    void tellAvailable();
    // A scan for an LE device BlueZ does not know yet; its object path, or empty.
    std::string discover(BluezBus& bus, const std::string& adapterPath, std::uint64_t address);

    const PlatformTimings timings_;
    const std::string busAddress_;
    std::mutex mutex_;
    std::shared_ptr<BluezBus> bus_;
    std::string toldReason_;
};

}  // namespace ostrelle::platform
