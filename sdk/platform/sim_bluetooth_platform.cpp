/*
 * Talks to simulated headsets over Unix sockets in one folder: a control socket gives the device
 * list as JSON, and each headset address has its own paths for RFCOMM and Bluetooth LE. Listing
 * and connecting open a new socket each time, so a simulator that starts or stops in between is
 * simply met by the next call. Failures to connect come back as an empty list, an error number or
 * a null device. The platform may also own the simulator and the folder, and then removes both
 * when it is destroyed.
 */
#include "platform/sim_bluetooth_platform.hpp"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ostrelle_sim/config.hpp"
#include "ostrelle_sim/link.hpp"
#include "ostrelle_sim/simulator.hpp"
#include "platform/sim_ble_device.hpp"

namespace ostrelle::platform {

namespace {

// One request on the simulator's control socket, answered within the wait; null on any failure.
nlohmann::json askSimulator(const std::string& folder, const nlohmann::json& request, std::chrono::milliseconds wait) {
    int error = 0;
    sim::UniqueFd control = sim::link::connectUnix(sim::link::controlSocketPath(folder), SOCK_SEQPACKET, error);
    if (!control) return nullptr;
    const std::string text = request.dump();
    if (::send(control.get(), text.data(), text.size(), MSG_NOSIGNAL) < 0) return nullptr;
    pollfd readable{control.get(), POLLIN, 0};
    // Zero means the wait ran out and -1 an error; both count as no answer. A peer that hung up
    // also makes the socket readable, and recv then returns 0.
    if (::poll(&readable, 1, static_cast<int>(wait.count())) != 1) return nullptr;
    std::vector<char> answer(sim::link::kMaxMessage);
    const ssize_t n = ::recv(control.get(), answer.data(), answer.size(), 0);
    if (n <= 0) return nullptr;
    // The last argument turns parse exceptions off, so malformed text gives a discarded value,
    // which becomes null.
    nlohmann::json parsed = nlohmann::json::parse(answer.begin(), answer.begin() + n, nullptr, false);
    return parsed.is_discarded() ? nullptr : parsed;
}

}  // namespace

SimBluetoothPlatform::SimBluetoothPlatform(std::string socketFolder, PlatformTimings timings)
    : folder_(std::move(socketFolder)), timings_(timings) {}

std::shared_ptr<SimBluetoothPlatform> SimBluetoothPlatform::withInProcessSimulator(PlatformTimings timings) {
    std::string folder;
    try {
        folder = sim::makeTemporarySocketFolder();
    } catch (const std::runtime_error& e) {
        throw PlatformError(error_code::kFailure, e.what());
    }
    auto platform = std::make_shared<SimBluetoothPlatform>(folder, timings);
    // Set before the simulator is made, so that if creating or starting it throws, the destructor
    // still removes the folder.
    platform->ownsFolder_ = true;
    platform->simulator_ = std::make_unique<sim::Simulator>(sim::defaultSimulatorConfig(), platform->folder_);
    platform->simulator_->start();
    return platform;
}

SimBluetoothPlatform::~SimBluetoothPlatform() {
    // The simulator goes first, since it serves sockets inside the folder that is removed next.
    if (simulator_) simulator_->stop();
    simulator_.reset();
    if (ownsFolder_) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::vector<BluetoothDeviceRecord> SimBluetoothPlatform::listDevices() {
    std::vector<BluetoothDeviceRecord> records;
    const nlohmann::json answer = askSimulator(folder_, {{"op", "list"}}, timings_.deviceListWait);
    // Null is not an object, so a failed request ends here. The const operator[] needs an existing
    // key, hence contains first.
    if (!answer.is_object() || !answer.contains("devices") || !answer["devices"].is_array()) return records;
    for (const nlohmann::json& device : answer["devices"]) {
        try {
            BluetoothDeviceRecord record;
            record.address = sim::parseAddress(device.at("address").get<std::string>());
            // The name travels as a list of byte values because a JSON string must be valid UTF-8
            // and a name need not be.
            const auto name = device.at("name_bytes").get<std::vector<std::uint8_t>>();
            record.name.assign(name.begin(), name.end());
            record.connected = device.at("os_connected").get<bool>();
            records.push_back(std::move(record));
        } catch (const std::exception&) {
            // a record the simulator wrote wrongly is left out
        }
    }
    return records;
}

RfcommConnection SimBluetoothPlatform::connectRfcomm(std::uint64_t address, int channel) {
    RfcommConnection connection;
    sim::UniqueFd fd =
        sim::link::connectUnix(sim::link::rfcommSocketPath(folder_, address, channel), SOCK_STREAM, connection.error);
    // Release gives up the first owner's claim, so the descriptor is closed once.
    if (fd) connection.socket.reset(fd.release());
    return connection;
}

std::unique_ptr<BleDevice> SimBluetoothPlatform::openBleDevice(std::uint64_t address) {
    int error = 0;
    sim::UniqueFd link = sim::link::connectUnix(sim::link::bleSocketPath(folder_, address), SOCK_SEQPACKET, error);
    if (!link) return nullptr;
    return std::make_unique<SimBleDevice>(address, std::move(link), timings_);
}

}  // namespace ostrelle::platform
