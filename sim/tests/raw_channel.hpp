#pragma once
// Test side of a simulated headset: raw sockets only, with bounded waits.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrelle_sim/clock.hpp"
#include "ostrelle_sim/config.hpp"
#include "ostrelle_sim/link.hpp"
#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/temp_dir.hpp"

namespace ostrelle::sim::test {

using Bytes = std::vector<std::uint8_t>;
constexpr auto kBoundedWait = std::chrono::seconds(10);

class RawChannel {
public:
    explicit RawChannel(UniqueFd fd) : fd_(std::move(fd)) {}
    static std::optional<RawChannel> open(const std::string& path, int* error = nullptr) {
        int failure = 0;
        UniqueFd fd = link::connectUnix(path, SOCK_STREAM, failure);
        if (error) *error = failure;
        if (!fd) return std::nullopt;
        return RawChannel(std::move(fd));
    }
    void send(const Bytes& bytes) { ASSERT_TRUE(link::sendAll(fd_.get(), bytes)); }
    // Exactly n bytes, or fewer when the peer closes or the bounded wait runs out.
    Bytes read(std::size_t n) {
        Bytes out(n);
        std::size_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + kBoundedWait;
        while (got < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{fd_.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) break;
            const ssize_t r = ::recv(fd_.get(), out.data() + got, n - got, 0);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        out.resize(got);
        return out;
    }
    // What one receive gives once bytes are there (bounded wait); empty when none came or the peer closed.
    Bytes receive() {
        pollfd readable{fd_.get(), POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(kBoundedWait).count())) != 1) return {};
        Bytes out(4096);
        const ssize_t r = ::recv(fd_.get(), out.data(), out.size(), 0);
        out.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
        return out;
    }
    // True when the peer has closed the channel (bounded wait).
    bool closedByPeer() {
        pollfd readable{fd_.get(), POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(kBoundedWait).count())) != 1) return false;
        std::uint8_t byte = 0;
        return ::recv(fd_.get(), &byte, 1, MSG_PEEK) == 0;
    }
    bool readableNow() {
        pollfd readable{fd_.get(), POLLIN, 0};
        return ::poll(&readable, 1, 0) == 1;
    }

private:
    UniqueFd fd_;
};

// A simulator on a hand-driven clock in a scratch folder.
struct SimulatorFixture {
    explicit SimulatorFixture(SimulatorConfig config)
        : clock(std::make_shared<ManualClock>()), simulator(std::move(config), folder.path().string(), clock) {
        simulator.start();
    }
    std::optional<RawChannel> rfcomm(std::uint64_t address, int channel, int* error = nullptr) {
        return RawChannel::open(link::rfcommSocketPath(folder.path().string(), address, channel), error);
    }
    void advance(std::chrono::nanoseconds duration) { clock->advance(duration); }
    // A control request as the control socket takes it.
    nlohmann::json control(std::uint64_t address, nlohmann::json request) {
        request["address"] = formatAddress(address);
        return simulator.control(request);
    }

    ostrelle_test::TempDir folder;
    std::shared_ptr<ManualClock> clock;
    Simulator simulator;
};

inline HeadsetConfig headsetOf(Family family, std::uint64_t address = 0x001A7DDA7113) {
    HeadsetConfig config;
    config.family = family;
    config.address = address;
    config.name = familyName(family);
    return config;
}

inline SimulatorConfig configOf(HeadsetConfig headset) {
    SimulatorConfig config;
    config.headsets.push_back(std::move(headset));
    return config;
}

}  // namespace ostrelle::sim::test
