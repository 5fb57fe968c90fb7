#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/bluetooth_platform.hpp"
#include "platform/bluez_bluetooth_platform.hpp"
#include "platform/sim_bluetooth_platform.hpp"

namespace ostrelle::platform {

namespace {

// Stands in for a backend nobody can provide: no devices, every connect fails.
class UnavailableBluetoothPlatform final : public BluetoothPlatform {
public:
    explicit UnavailableBluetoothPlatform(PlatformTimings timings) : timings_(timings) {}
    const PlatformTimings& timings() const override { return timings_; }
    std::vector<BluetoothDeviceRecord> listDevices() override { return {}; }
    RadioState radioState() override { return RadioState::Unavailable; }
    RfcommConnection connectRfcomm(std::uint64_t, int) override {
        RfcommConnection connection;
        // The socket stays default-constructed; the error tells the caller why there is no
        // connection.
        connection.error = EAFNOSUPPORT;
        return connection;
    }
    std::unique_ptr<BleDevice> openBleDevice(std::uint64_t) override {
        // Thrown rather than returning null, because null means that no LE device answered at the
        // address.
        throw PlatformError(error_code::kNotSupported, "no Bluetooth backend of that name");
    }

private:
    PlatformTimings timings_;
};

std::mutex platformMutex;
// Null until first use, and again after a reset with null. Callers share ownership, so a replaced
// backend lives on until the last of them lets go.
std::shared_ptr<BluetoothPlatform> currentPlatform;

}  // namespace

std::shared_ptr<BluetoothPlatform> makeBluetoothPlatformFromEnvironment(const PlatformTimings& timings) {
    const char* backend = std::getenv("OSTRELLE_BLUETOOTH");
    // An empty variable counts as unset.
    const std::string choice = backend && *backend ? backend : "bluez";
    if (choice == "bluez") return std::make_shared<BluezBluetoothPlatform>(timings);
    if (choice != "sim") {
        std::cerr << "OSTRELLE_BLUETOOTH=" << choice
                  << " names no Bluetooth backend (\"bluez\" or \"sim\"); no devices are available\n";
        return std::make_shared<UnavailableBluetoothPlatform>(timings);
    }
    if (const char* folder = std::getenv("OSTRELLE_SIM_DIR"); folder && *folder)
        return std::make_shared<SimBluetoothPlatform>(folder, timings);
    return SimBluetoothPlatform::withInProcessSimulator(timings);
}

std::shared_ptr<BluetoothPlatform> bluetoothPlatform() {
    std::lock_guard lock(platformMutex);
    // Made under the lock, so that concurrent first callers get the same instance. If making it
    // throws, the pointer stays null and the next call tries again.
    if (!currentPlatform) currentPlatform = makeBluetoothPlatformFromEnvironment();
    return currentPlatform;
}

void setBluetoothPlatform(std::shared_ptr<BluetoothPlatform> platform) {
    // Declared before the locked block so that it outlives the lock.
    std::shared_ptr<BluetoothPlatform> previous;
    {
        std::lock_guard lock(platformMutex);
        previous = std::exchange(currentPlatform, std::move(platform));
    }
    // the previous backend (perhaps an in-process simulator) goes away here, outside the lock
}

}  // namespace ostrelle::platform
