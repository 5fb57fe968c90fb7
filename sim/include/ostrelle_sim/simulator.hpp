#pragma once
// A set of simulated headsets served over AF_UNIX sockets in one folder:
//   control.sock                    device list, fault switches and command log as JSON (SOCK_SEQPACKET)
//   rfcomm-<12 hex digits>-<n>.sock RFCOMM channel n of a headset (SOCK_STREAM)
//   ble-<12 hex digits>.sock        GATT link of a main model (SOCK_SEQPACKET, link.hpp)
// Each channel and link serves one connection at a time: while it is taken its socket does not listen, so a
// second connect is refused; it listens again once that connection has ended.
// Threads: one server thread accepts connections and answers control requests; each connection runs its own
// threads (sessions). setFaults from another thread waits until the server has matched the listening sockets.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ostrelle_sim/clock.hpp"
#include "ostrelle_sim/config.hpp"
#include "ostrelle_sim/headset.hpp"

namespace ostrelle::sim {

// A new private folder for the sockets under $TMPDIR (or /tmp). Throws std::runtime_error.
std::string makeTemporarySocketFolder();

class Simulator {
public:
    // The clock paces the frames; tests pass a ManualClock. The folder must exist.
    Simulator(SimulatorConfig config, std::string socketFolder,
              std::shared_ptr<Clock> clock = std::make_shared<RealClock>());
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens every socket and starts serving. Throws std::system_error.
    void start();
    // Closes every channel and socket; idempotent.
    void stop();

    const std::string& socketFolder() const { return folder_; }
    Clock& clock() { return *clock_; }
    // Throws std::out_of_range for an unknown address.
    Headset& headset(std::uint64_t address);
    std::vector<Headset*> headsets();

    // Replaces a headset's fault switches and opens or closes its channel sockets to match the refused set.
    void setFaults(std::uint64_t address, const Faults& faults);

    // The control socket's answer to one request (also usable in process).
    nlohmann::json control(const nlohmann::json& request);
    nlohmann::json deviceList() const;

private:
    struct Listener;
    struct Served;
    struct Impl;
    void serve();
    void syncListeners();
    void wake();

    std::string folder_;
    std::shared_ptr<Clock> clock_;
    std::vector<std::unique_ptr<Headset>> headsets_;
    std::unique_ptr<Impl> impl_;
    std::thread server_;
    std::atomic<std::thread::id> serverId_{};
};

}  // namespace ostrelle::sim
