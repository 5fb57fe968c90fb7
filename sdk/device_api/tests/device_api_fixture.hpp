#pragma once
// The scenario the device API tests share: a real-time simulator with headsets of each family,
// reached by the SDK as its Bluetooth platform, the device API made through the flat interface, and
// the helpers that read its device list and wait for its state.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "device_api.h"
#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "ostrelle_test/wait_until.hpp"
#include "platform/sim_bluetooth_platform.hpp"
#include "records/connection_table.hpp"

namespace ostrelle::scenario {

using namespace std::chrono_literals;

inline constexpr const char* kStrova = "02:0E:57:00:00:21";
inline constexpr const char* kPavik = "02:0E:57:00:00:22";
inline constexpr const char* kDrussel = "02:0E:57:00:00:23";

using ostrelle_test::waitUntil;

inline sim::HeadsetConfig headset(sim::Family family, const char* address) {
    sim::HeadsetConfig config;
    config.family = family;
    config.address = sim::parseAddress(address);
    config.name = std::string(sim::familyName(family)) + " headset";
    return config;
}

inline platform::PlatformTimings quickTimings() {
    platform::PlatformTimings timings;
    timings.commandResponseWait = 2s;
    timings.channelRetryPause = 0ms;
    timings.closeChannelsPause = 0ms;
    timings.streamingPollPause = 5ms;
    timings.startCommandPause = 5ms;
    timings.dataChannelSettlePause = 5ms;
    timings.bleResponseWait = 500ms;
    timings.gattServicesRetryPause = 10ms;
    // The fault switches that cut frames into pieces wait for each piece to be read before the next: a reader
    // that lets frames gather would slow the headset to a few dozen frames a second.
    timings.readerGatherPause = 0ms;
    return timings;
}

// The threads of this process that the SDK started (by the names it gives them), still running.
inline std::vector<std::string> sdkThreadsRunning() {
    static const std::set<std::string> kSdkNames{"connection", "rfcomm-reader", "battery-poll",
                                                 "csv-writer", "page-batches",  "ble-reader"};
    std::vector<std::string> running;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (kSdkNames.count(name) != 0 || name.rfind("lsl-", 0) == 0) running.push_back(name);
    }
    return running;
}

// True once no thread the SDK started runs any more. A joined thread leaves the process's task list a
// moment after its join returns, so this waits a little (a bound, not a speed).
inline bool noSdkThreadLeft() {
    return waitUntil([] { return sdkThreadsRunning().empty(); }, std::chrono::seconds(5));
}

// Every notification the page received so far, one JSON text a line.
inline std::string notifications() {
    std::string all;
    for (const auto& call : ostrelle_test::RecordedCallbacks::instance().callsTo("on_notification")) {
        all += call.text + "\n";
    }
    return all;
}

// The three families on a real-time simulator, reached by the SDK as its Bluetooth platform.
class DeviceApiScenario : public ::testing::Test {
protected:
    void SetUp() override {
        ostrelle_test::RecordedCallbacks::instance().clear();
        simulator_ = std::make_unique<sim::Simulator>(simulatorConfig(), sockets_.path().string());
        simulator_->start();
        platform::setBluetoothPlatform(
            std::make_shared<platform::SimBluetoothPlatform>(sockets_.path().string(), quickTimings()));
        api_ = device_api_get_instance();
        ASSERT_NE(api_, nullptr);
    }
    void TearDown() override {
        device_api_destroy();
        for (Connection* record : ConnectionTable::instance().records()) {
            ConnectionTable::instance().extract(record->deviceId).reset();
        }
        platform::setBluetoothPlatform(nullptr);
        simulator_.reset();
    }

    // The headsets of the scenario: one of each family over RFCOMM.
    virtual sim::SimulatorConfig simulatorConfig() const {
        return sim::SimulatorConfig{{headset(sim::Family::Strova, kStrova), headset(sim::Family::Pavik, kPavik),
                                     headset(sim::Family::Drussel, kDrussel)}};
    }

    // The device's entry of the device list.
    nlohmann::json deviceEntry(const std::string& id) {
        char* text = nullptr;
        std::int32_t length = 0;
        EXPECT_TRUE(device_api_get_devices(api_, &text, &length));
        const auto list = nlohmann::json::parse(std::string(text, static_cast<std::size_t>(length)));
        std::free(text);
        for (const auto& entry : list) {
            if (entry.at("id") == id) return entry;
        }
        return nullptr;
    }
    std::string statusOf(const std::string& id) { return deviceEntry(id).at("status").get<std::string>(); }
    bool waitForStatus(const std::string& id, const std::string& status) {
        return waitUntil([&] { return statusOf(id) == status; });
    }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    ostrelle_test::TempDir sockets_;
    ostrelle_test::TempDir recordings_;
    std::unique_ptr<sim::Simulator> simulator_;
    DeviceApiHandle api_ = nullptr;
};

}  // namespace ostrelle::scenario
