#pragma once
// Simulated headsets on a hand-driven clock, reached through either Bluetooth backend: the simulator's own
// (its sockets directly) or BlueZ's (a mocked bluetoothd in front of the simulator on a private bus, and the
// RFCOMM shim, which the test program must have preloaded, for the classic channels). Each instance makes its
// own simulator folder and, for BlueZ, its own bus, so tests may run in parallel processes.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bluez_mock_bus.hpp"
#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "platform/bluez_bluetooth_platform.hpp"
#include "platform/sim_bluetooth_platform.hpp"

namespace ostrelle::test {

enum class Backend { Sim, Bluez };

inline const char* backendName(Backend backend) { return backend == Backend::Sim ? "sim" : "bluez"; }
inline void PrintTo(Backend backend, std::ostream* out) { *out << backendName(backend); }
// Names the instances of a suite parameterised by backend: ".../sim", ".../bluez".
inline std::string backendTestName(const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); }
inline const auto kBothBackends = ::testing::Values(Backend::Sim, Backend::Bluez);

class HeadsetBackend {
public:
    HeadsetBackend(Backend backend, std::vector<sim::HeadsetConfig> headsets, platform::PlatformTimings timings)
        : backend_(backend), simulator_(sim::SimulatorConfig{headsets}, folder_.path().string(), clock_) {
        simulator_.start();
        if (backend == Backend::Sim) {
            platform_ = std::make_shared<platform::SimBluetoothPlatform>(folder_.path().string(), timings);
            return;
        }
        for (const auto& headset : headsets)
            if (headset.rfcomm && !rfcommShimPreloaded())
                throw std::runtime_error(
                    "no RFCOMM socket: run this program with LD_PRELOAD naming the ostrelle_rfcomm_shim library");
        // The shim finds the simulator's channels here; one simulator per test process at a time.
        ::setenv("OSTRELLE_SIM_DIR", folder_.path().c_str(), 1);
        bluez_ = std::make_unique<ostrelle_test::BluezMockBus>(folder_.path().string());
        platform_ = std::make_shared<platform::BluezBluetoothPlatform>(timings, bluez_->busAddress());
    }
    ~HeadsetBackend() {
        platform_.reset();
        bluez_.reset();
        simulator_.stop();
        if (backend_ == Backend::Bluez) ::unsetenv("OSTRELLE_SIM_DIR");
    }
    HeadsetBackend(const HeadsetBackend&) = delete;
    HeadsetBackend& operator=(const HeadsetBackend&) = delete;

    Backend backend() const { return backend_; }
    const std::shared_ptr<platform::BluetoothPlatform>& platform() const { return platform_; }
    sim::Simulator& simulator() { return simulator_; }
    sim::Headset& headset(std::uint64_t address) { return simulator_.headset(address); }
    sim::ManualClock& clock() { return *clock_; }
    // The mocked bluetoothd; null for the simulator's backend.
    ostrelle_test::BluezMockBus* bluez() { return bluez_.get(); }
    // What the mocked bluetoothd did, for the message of a failed check; empty for the simulator's backend.
    std::string bluetoothdLog() const { return bluez_ ? "bluetoothd:\n" + bluez_->bluetoothdLog() : std::string(); }

    static bool rfcommShimPreloaded() {
        constexpr int kAfBluetooth = 31;
        constexpr int kBtProtoRfcomm = 3;
        const int probe = ::socket(kAfBluetooth, SOCK_STREAM, kBtProtoRfcomm);
        if (probe < 0) return false;
        ::close(probe);
        return true;
    }

private:
    Backend backend_;
    ostrelle_test::TempDir folder_;
    std::shared_ptr<sim::ManualClock> clock_ = std::make_shared<sim::ManualClock>();
    sim::Simulator simulator_;
    std::unique_ptr<ostrelle_test::BluezMockBus> bluez_;
    std::shared_ptr<platform::BluetoothPlatform> platform_;
};

}  // namespace ostrelle::test
