#pragma once
// Test side of a main model's GATT link: requests with their responses, and every message in the order it came.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <deque>
#include <optional>
#include <variant>

#include "raw_channel.hpp"

namespace ostrelle::sim::test {

using LinkMessage = std::variant<link::Response, link::Notification>;

class GattClient {
public:
    GattClient(SimulatorFixture& sim, std::uint64_t address) {
        int error = 0;
        fd_ = link::connectUnix(link::bleSocketPath(sim.folder.path().string(), address), SOCK_SEQPACKET, error);
    }
    bool connected() const { return static_cast<bool>(fd_); }

    std::uint32_t send(link::Op op, const Bytes& body) {
        const std::uint32_t id = ++lastId_;
        EXPECT_TRUE(link::sendAll(fd_.get(), link::encode(link::Request{op, id, body})));
        return id;
    }
    // The next message, from those kept or from the link (bounded wait); none when the link closed.
    std::optional<LinkMessage> next() {
        if (!kept_.empty()) {
            std::optional<LinkMessage> message = kept_.front();
            kept_.pop_front();
            return message;
        }
        return receive(std::chrono::milliseconds(kBoundedWait));
    }
    // Sends a request and waits for its response; the notifications that come first are kept for next().
    link::Response call(link::Op op, const Bytes& body = {}) {
        const std::uint32_t id = send(op, body);
        std::deque<LinkMessage> before;
        for (;;) {
            auto message = receive(std::chrono::milliseconds(kBoundedWait));
            if (!message) {
                ADD_FAILURE() << "no response to request " << id;
                return {};
            }
            if (const auto* response = std::get_if<link::Response>(&*message); response && response->id == id) {
                kept_.insert(kept_.end(), before.begin(), before.end());
                return *response;
            }
            before.push_back(std::move(*message));
        }
    }
    std::uint8_t subscribe(std::uint16_t handle) {
        return statusOf(call(link::Op::WriteDescriptor, {lowByte(handle), highByte(handle), 1}));
    }
    std::uint8_t write(std::uint16_t handle, const Bytes& value) {
        Bytes body{lowByte(handle), highByte(handle)};
        body.insert(body.end(), value.begin(), value.end());
        return statusOf(call(link::Op::Write, body));
    }
    // The values of the next notifications (of any characteristic when handle is 0) until `until` has come,
    // `until` included; other messages are skipped.
    std::vector<Bytes> notificationsUntil(const Bytes& until, std::uint16_t handle = 0) {
        std::vector<Bytes> values;
        while (auto message = next()) {
            const auto* notification = std::get_if<link::Notification>(&*message);
            if (!notification || (handle != 0 && notification->handle != handle)) continue;
            values.push_back(notification->value);
            if (notification->value == until) break;
        }
        return values;
    }
    // True when nothing is waiting now.
    bool quiet() {
        if (!kept_.empty()) return false;
        pollfd readable{fd_.get(), POLLIN, 0};
        return ::poll(&readable, 1, 0) == 0;
    }
    bool closedByPeer() {
        while (auto message = receive(std::chrono::milliseconds(kBoundedWait))) {
        }
        return closed_;
    }

    static std::uint8_t statusOf(const link::Response& response) {
        return response.body.empty() ? 0xFF : response.body[0];
    }

private:
    static std::uint8_t lowByte(std::uint16_t value) { return static_cast<std::uint8_t>(value); }
    static std::uint8_t highByte(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }

    std::optional<LinkMessage> receive(std::chrono::milliseconds wait) {
        pollfd readable{fd_.get(), POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
        Bytes buffer(link::kMaxMessage);
        const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            closed_ = true;
            return std::nullopt;
        }
        auto message = link::decodeFromDevice(std::span(buffer.data(), static_cast<std::size_t>(n)));
        EXPECT_TRUE(message) << "a message the link format does not know";
        return message;
    }

    UniqueFd fd_;
    std::uint32_t lastId_ = 0;
    std::deque<LinkMessage> kept_;
    bool closed_ = false;
};

// A main model served over Bluetooth LE only.
inline HeadsetConfig bleHeadset(std::uint64_t address, Faults faults = {}) {
    HeadsetConfig headset = headsetOf(Family::Strova, address);
    headset.rfcomm = false;
    headset.ble = true;
    headset.faults = std::move(faults);
    return headset;
}

}  // namespace ostrelle::sim::test
