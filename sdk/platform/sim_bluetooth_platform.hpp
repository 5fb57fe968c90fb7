#pragma once
// The backend that reaches simulated headsets through the simulator's socket folder.
#include <memory>
#include <string>

#include "platform/bluetooth_platform.hpp"

namespace ostrelle::sim {
class Simulator;
}

namespace ostrelle::platform {

class SimBluetoothPlatform final : public BluetoothPlatform {
public:
    // Uses a simulator that serves the given folder (it may start or stop at any time).
    explicit SimBluetoothPlatform(std::string socketFolder, PlatformTimings timings = {});
    // Starts a simulator inside this process with the default headsets, in a new temporary folder that goes
    // away with the platform.
    static std::shared_ptr<SimBluetoothPlatform> withInProcessSimulator(PlatformTimings timings = {});
    ~SimBluetoothPlatform() override;

    const PlatformTimings& timings() const override { return timings_; }
    std::vector<BluetoothDeviceRecord> listDevices() override;
    // One simulated radio that does everything the headsets need.
    std::vector<BluetoothAdapterInfo> adapters() override { return {{true, true}}; }
    RfcommConnection connectRfcomm(std::uint64_t address, int channel) override;
    std::unique_ptr<BleDevice> openBleDevice(std::uint64_t address) override;

    const std::string& socketFolder() const { return folder_; }

private:
    std::string folder_;
    PlatformTimings timings_;
    std::unique_ptr<sim::Simulator> simulator_;
    bool ownsFolder_ = false;
};

}  // namespace ostrelle::platform
