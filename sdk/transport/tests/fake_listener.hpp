/*
 * Fills in for a real Listener in tests. The delivery callback set at construction and sendCommand
 * each append to their own vector, and the two getters return copies taken under the same mutex,
 * so a test can read while another thread still delivers.
 */
#pragma once
// A listener without a transport: it records the commands it is asked to send and the packets the
// receive path delivers.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "records/connection.hpp"
#include "transport/listener.hpp"

namespace ostrelle::test {

class FakeListener : public Listener {
public:
    explicit FakeListener(std::shared_ptr<QuorvaneProtocol> family) : Listener(std::move(family)) {
        // Set in the constructor body, when mutex_ and packets_ already exist. The callback holds
        // this, so no packet may be delivered after destruction.
        setPacketDelivery([this](const std::shared_ptr<Packet>& packet, Connection&) {
            std::lock_guard lock(mutex_);
            packets_.push_back(packet);
        });
    }

    bool isStreaming() const override { return false; }
    bool closeChannels() override { return true; }
    bool openDataChannel(const std::string&, Connection&, DataCallback) override { return false; }
    bool openCommandChannel(Connection&) override { return false; }
    CommandResult sendCommand(const std::vector<std::uint8_t>& command) override {
        std::lock_guard lock(mutex_);
        sent_.push_back(command);
        // An answer of zero bytes, which differs from std::nullopt, the result for no answer.
        return std::vector<std::uint8_t>{};
    }

    std::vector<std::vector<std::uint8_t>> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<std::shared_ptr<Packet>> packets() const {
        std::lock_guard lock(mutex_);
        return packets_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> sent_;
    std::vector<std::shared_ptr<Packet>> packets_;
};

}  // namespace ostrelle::test
