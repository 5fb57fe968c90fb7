#pragma once
// A Bluetooth platform with no devices whose radio the test scripts: its state, whether switching it on
// works, and a failure that both radio calls throw.
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/bluetooth_platform.hpp"

namespace ostrelle::scenario {

class ScriptedRadioPlatform final : public platform::BluetoothPlatform {
public:
    platform::RadioState state = platform::RadioState::Ready;
    bool switchesOn = true;  // whether powerOnRadio turns a powered-off radio on
    int powerOnCalls = 0;
    std::function<void()> failure;  // run first by both radio calls when set

    const platform::PlatformTimings& timings() const override { return timings_; }
    std::vector<platform::BluetoothDeviceRecord> listDevices() override { return {}; }
    platform::RadioState radioState() override {
        if (failure) failure();
        return state;
    }
    bool powerOnRadio() override {
        ++powerOnCalls;
        if (failure) failure();
        if (switchesOn && state == platform::RadioState::PoweredOff) state = platform::RadioState::Ready;
        return state == platform::RadioState::Ready;
    }
    platform::RfcommConnection connectRfcomm(std::uint64_t, int) override {
        platform::RfcommConnection connection;
        connection.error = EHOSTUNREACH;
        return connection;
    }
    std::unique_ptr<platform::BleDevice> openBleDevice(std::uint64_t) override { return nullptr; }

private:
    platform::PlatformTimings timings_;
};

}  // namespace ostrelle::scenario
