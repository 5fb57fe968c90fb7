#pragma once
// A streamer for tests that takes every packet of its connection, whatever the connection's status, with the
// thread that delivered it.
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "streamers/streamer.hpp"

namespace ostrelle::test {

class CapturingStreamer final : public Streamer {
public:
    CapturingStreamer()
        : Streamer("CapturingStreamer",
                   {ConnectionStatus::Connecting, ConnectionStatus::Connected, ConnectionStatus::Recording,
                    ConnectionStatus::Stopped, ConnectionStatus::Failed, ConnectionStatus::Disconnected}) {}
    void handlePacket(const std::shared_ptr<Packet>& packet) override {
        std::lock_guard lock(mutex_);
        packets_.push_back({packet, std::this_thread::get_id()});
    }
    void flush() override {}

    std::vector<std::pair<std::shared_ptr<Packet>, std::thread::id>> packets() const {
        std::lock_guard lock(mutex_);
        return packets_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::shared_ptr<Packet>, std::thread::id>> packets_;
};

}  // namespace ostrelle::test
