#pragma once
// A Bluetooth platform whose RFCOMM channels are one end of a socket pair; the test holds the other
// end and plays the headset by hand. It records every channel the client tries.
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/bluetooth_platform.hpp"

namespace ostrelle::test {

class ScriptedPlatform final : public platform::BluetoothPlatform {
public:
    ScriptedPlatform(std::set<int> acceptedChannels, platform::PlatformTimings timings)
        : accepted_(std::move(acceptedChannels)), timings_(timings) {}

    const platform::PlatformTimings& timings() const override { return timings_; }
    std::vector<platform::BluetoothDeviceRecord> listDevices() override { return {}; }
    std::unique_ptr<platform::BleDevice> openBleDevice(std::uint64_t) override { return nullptr; }

    platform::RfcommConnection connectRfcomm(std::uint64_t address, int channel) override {
        std::lock_guard lock(mutex_);
        attempts_.push_back(channel);
        addresses_.push_back(address);
        if (accepted_.count(channel) == 0) return {platform::SocketHandle{}, ECONNREFUSED};
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) throw std::runtime_error("socketpair failed");
        peers_[channel] = platform::SocketHandle(ends[1]);
        return {platform::SocketHandle(ends[0]), 0};
    }

    std::vector<int> attempts() const {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    std::vector<std::uint64_t> addresses() const {
        std::lock_guard lock(mutex_);
        return addresses_;
    }
    // The headset's end of a connected channel.
    int peer(int channel) const {
        std::lock_guard lock(mutex_);
        return peers_.at(channel).get();
    }
    void closePeer(int channel) {
        std::lock_guard lock(mutex_);
        peers_.at(channel).reset();
    }

private:
    std::set<int> accepted_;
    platform::PlatformTimings timings_;
    mutable std::mutex mutex_;
    std::vector<int> attempts_;
    std::vector<std::uint64_t> addresses_;
    std::map<int, platform::SocketHandle> peers_;
};

// Timings short enough that no test waits for long.
inline platform::PlatformTimings quickTimings() {
    platform::PlatformTimings timings;
    timings.commandResponseWait = std::chrono::milliseconds(200);
    timings.commandPollPause = std::chrono::milliseconds(1);
    timings.readerWait = std::chrono::milliseconds(20);
    timings.channelRetryPause = std::chrono::milliseconds(0);
    timings.closeChannelsPause = std::chrono::milliseconds(0);
    return timings;
}

}  // namespace ostrelle::test
