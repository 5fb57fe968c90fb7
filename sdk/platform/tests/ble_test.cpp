// Bluetooth LE through the platform layer against the simulated main model, over each backend (the
// simulator's own link, and BlueZ: a mocked bluetoothd in front of the same simulator): discovery, pairing,
// writes and their statuses, descriptor writes, notifications in order, unsubscribe, bounded waits.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "bluez_mock_bus.hpp"
#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "platform/bluez_bluetooth_platform.hpp"
#include "platform/sim_bluetooth_platform.hpp"
#include "sim_process.hpp"

namespace ostrelle::platform {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kAddress = 0x001A7DDA7114;
constexpr auto kBoundedWait = std::chrono::seconds(10);

std::string uuidText(const Uuid& uuid) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kDigits[uuid[i] >> 4];
        text += kDigits[uuid[i] & 0xF];
    }
    return text;
}

// Collects notification values and lets the test wait for a number of them.
class Inbox {
public:
    NotificationHandler handler() {
        return [this](const Bytes& value) {
            std::lock_guard lock(mutex_);
            values_.push_back(value);
            arrived_.notify_all();
        };
    }
    std::vector<Bytes> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, kBoundedWait, [&] { return values_.size() >= count; });
        return values_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        values_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Bytes> values_;
};

enum class Backend { Sim, Bluez };

std::string backendName(const testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sim ? "Sim" : "Bluez";
}

PlatformTimings testTimings() {
    PlatformTimings timings;
    timings.bleDiscoveryWait = 300ms;  // a scan for an address nobody has
    return timings;
}

class BleDeviceTest : public ::testing::TestWithParam<Backend> {
protected:
    bool overBluez() const { return GetParam() == Backend::Bluez; }
    // The simulator with the headset, and the backend under test in front of it.
    void startBackend(sim::Faults faults, bool paired, PlatformTimings timings) {
        sim::HeadsetConfig headset;
        headset.family = sim::Family::Strova;
        headset.address = kAddress;
        headset.name = "Strova Tessel";
        headset.rfcomm = false;
        headset.ble = true;
        headset.paired = paired;
        headset.faults = faults;
        simulator_ = std::make_unique<sim::Simulator>(sim::SimulatorConfig{{headset}}, folder_.path().string(), clock_);
        simulator_->start();
        if (overBluez()) {
            mock_ = std::make_unique<ostrelle_test::BluezMockBus>(folder_.path().string());
            platform_ = std::make_unique<BluezBluetoothPlatform>(timings, mock_->busAddress());
        } else {
            platform_ = std::make_unique<SimBluetoothPlatform>(folder_.path().string(), timings);
        }
    }
    void start(sim::Faults faults = {}, bool paired = true, PlatformTimings timings = testTimings()) {
        startBackend(std::move(faults), paired, timings);
        device_ = platform_->openBleDevice(kAddress);
        ASSERT_TRUE(device_);
    }
    // Discovers the vendor service's characteristics: command (write), response and data (notify).
    void discover() {
        const auto services = device_->services();
        ASSERT_EQ(services.status, GattStatus::Success);
        for (const GattService& service : services.items) {
            if (uuidText(service.uuid).find("d102-11e1") == std::string::npos) continue;
            const auto found = device_->characteristics(service);
            ASSERT_EQ(found.status, GattStatus::Success);
            for (const GattCharacteristic& characteristic : found.items) {
                if (characteristic.properties & gatt_property::kWrite) command_ = characteristic;
                else if (!response_.handle) response_ = characteristic;
                else data_ = characteristic;
            }
        }
        ASSERT_TRUE(command_.handle && response_.handle && data_.handle);
    }
    void subscribeBoth() {
        device_->subscribe(response_, responses_.handler());
        device_->subscribe(data_, dataValues_.handler());
        ASSERT_EQ(device_->writeClientConfiguration(response_, ClientConfiguration::Notify), GattStatus::Success);
        ASSERT_EQ(device_->writeClientConfiguration(data_, ClientConfiguration::Notify), GattStatus::Success);
    }

    ostrelle_test::TempDir folder_;
    Inbox responses_, dataValues_;  // outlive the device, whose delivery thread feeds them
    std::shared_ptr<sim::ManualClock> clock_ = std::make_shared<sim::ManualClock>();
    std::unique_ptr<sim::Simulator> simulator_;
    std::unique_ptr<ostrelle_test::BluezMockBus> mock_;
    std::unique_ptr<BluetoothPlatform> platform_;
    std::unique_ptr<BleDevice> device_;
    GattCharacteristic command_, response_, data_;
};

TEST_P(BleDeviceTest, DiscoversServicesAndCharacteristicsWithTheirProperties) {
    start();
    EXPECT_FALSE(platform_->openBleDevice(0x0000000000AB));  // nobody at that address
    const auto services = device_->services();
    ASSERT_EQ(services.status, GattStatus::Success);
    std::vector<std::string> texts;
    for (const GattService& service : services.items) texts.push_back(uuidText(service.uuid));
    EXPECT_EQ(texts,
              (std::vector<std::string>{"00001800-0000-1000-8000-00805f9b34fb", "0000180f-0000-1000-8000-00805f9b34fb",
                                        "00001100-d102-11e1-9b23-00025b00a5a5"}));
    const auto vendor = device_->characteristics(services.items[2]);
    ASSERT_EQ(vendor.items.size(), 3u);
    EXPECT_EQ(uuidText(vendor.items[0].uuid), "00001101-d102-11e1-9b23-00025b00a5a5");
    EXPECT_EQ(vendor.items[0].properties, gatt_property::kWrite | gatt_property::kWriteWithoutResponse);
    EXPECT_EQ(vendor.items[1].properties, gatt_property::kNotify);
    EXPECT_EQ(vendor.items[2].properties, gatt_property::kRead | gatt_property::kNotify);
    const auto battery = device_->characteristics(services.items[1]);
    ASSERT_EQ(battery.items.size(), 1u);
    EXPECT_EQ(battery.items[0].properties, gatt_property::kRead | gatt_property::kNotify);
    EXPECT_EQ(device_->characteristics(GattService{99, {}}).status, GattStatus::ProtocolError);
}

TEST_P(BleDeviceTest, PairsAnUnpairedHeadsetOnce) {
    start({}, false);
    EXPECT_FALSE(device_->isPaired());
    EXPECT_EQ(device_->pair(), pairing_status::kPaired);
    EXPECT_TRUE(device_->isPaired());
    EXPECT_EQ(device_->pair(), pairing_status::kAlreadyPaired);
    EXPECT_EQ(device_->requestAccess(), 0);
}

TEST_P(BleDeviceTest, PairingCanFail) {
    sim::Faults faults;
    faults.pairingFails = true;
    start(faults, false);
    EXPECT_EQ(device_->pair(), pairing_status::kFailed);
    EXPECT_FALSE(device_->isPaired());
}

TEST_P(BleDeviceTest, WritesAndDescriptorWritesReportTheirStatuses) {
    start();
    discover();
    const Bytes getClock{0x09, 0x9A, 0x03, 0x32};
    EXPECT_EQ(device_->writeWithResponse(command_, getClock), GattStatus::Success);
    EXPECT_EQ(device_->writeWithResponse(response_, getClock), GattStatus::ProtocolError);  // not writable
    EXPECT_EQ(device_->writeClientConfiguration(command_, ClientConfiguration::Notify), GattStatus::ProtocolError);

    sim::Faults faults;
    faults.gattWriteStatus = 1;
    faults.descriptorWriteStatus = 3;
    simulator_->headset(kAddress).setFaults(faults);
    EXPECT_EQ(device_->writeWithResponse(command_, getClock), GattStatus::Unreachable);
    EXPECT_EQ(device_->writeClientConfiguration(data_, ClientConfiguration::Notify), GattStatus::AccessDenied);

    faults = {};
    faults.requireAccess = true;
    simulator_->headset(kAddress).setFaults(faults);
    if (overBluez()) {
        // bluetoothd raises a bonded link's security itself when the headset asks, and writes again.
        EXPECT_EQ(device_->writeWithResponse(command_, getClock), GattStatus::Success);
    } else {
        try {
            device_->writeWithResponse(command_, getClock);
            ADD_FAILURE() << "the write should need access first";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.code(), error_code::kInsufficientEncryption);
        }
    }
    EXPECT_EQ(device_->requestAccess(), 0);
    EXPECT_EQ(device_->writeWithResponse(command_, getClock), GattStatus::Success);

    // Only the successful writes reached the headset.
    const auto log = simulator_->headset(kAddress).commandLog();
    ASSERT_EQ(log.size(), overBluez() ? 3u : 2u);
    EXPECT_EQ(log[0].bytes, getClock);
    EXPECT_EQ(log[0].channel, sim::CommandChannel::Gatt);
}

TEST_P(BleDeviceTest, CommandsAreAcknowledgedAndMetricsFlowInOrderWhileTheSessionRuns) {
    start();
    discover();
    subscribeBoth();

    device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x32});
    device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x7C, 0xE1, 0xB6, 0x27, 0x3E, 0x20, 0x3D, 0xD1, 0x3E,
                                               0x14, 0x00, 0x1E, 0x00, 0x0A, 0x00});
    device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x3C, 0x00});
    device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x3E, 0x12, 0x34});
    device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x35, 0x04});
    EXPECT_EQ(responses_.waitFor(6), (std::vector<Bytes>{
                                         {0x09, 0x9A, 0x03, 0x32, 0xF1, 0x00, 0xF1, 0x53, 0x65, 0x00, 0x00},
                                         {0x09, 0x9A, 0x03, 0x7C, 0xF1},
                                         {0x09, 0x9A, 0x03, 0x93, 0x01},  // calibration profile available
                                         {0x09, 0x9A, 0x03, 0x3C, 0xF1, 0x01, 0x12, 0x34},
                                         {0x09, 0x9A, 0x03, 0x3E, 0xF1},
                                         {0x09, 0x9A, 0x03, 0x35, 0xF1},
                                     }));

    // Four 128-byte frames a second, each in three chunks (60 + 60 + 8), after the second's sensor quality.
    clock_->advance(1s);
    const auto values = dataValues_.waitFor(13);
    ASSERT_EQ(values.size(), 13u);
    EXPECT_EQ(values[0].size(), 6u);
    EXPECT_EQ((Bytes(values[0].begin(), values[0].begin() + 4)), (Bytes{0x09, 0x9A, 0x03, 0xE1}));
    for (std::size_t frame = 0; frame < 4; ++frame) {
        Bytes assembled;
        for (std::uint16_t chunk = 0; chunk < 3; ++chunk) {
            const Bytes& value = values[1 + frame * 3 + chunk];
            ASSERT_GE(value.size(), 9u);
            EXPECT_EQ((Bytes(value.begin(), value.begin() + 6)), (Bytes{0x09, 0x9A, 0x03, 0x84, 0xAA, 0xFC}));
            EXPECT_EQ(value[7] | (value[8] << 8), chunk);
            EXPECT_EQ(value[6], value.size() - 9);
            assembled.insert(assembled.end(), value.begin() + 9, value.end());
        }
        ASSERT_EQ(assembled.size(), 128u);
        float focus = 0;
        std::memcpy(&focus, assembled.data() + 120, sizeof focus);
        EXPECT_GE(focus, 0.0f);
        EXPECT_LE(focus, 1.0f);
    }

    responses_.clear();
    device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x36, 0xFF});
    ASSERT_EQ(responses_.waitFor(1).front(), (Bytes{0x09, 0x9A, 0x03, 0x36, 0xF1}));
    clock_->advance(1s);
    device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x14, 0xFF});  // a round trip after the second passed
    responses_.waitFor(2);
    EXPECT_EQ(dataValues_.waitFor(13).size(), 13u);  // no metrics after stop session
}

TEST_P(BleDeviceTest, FaultSwitchesShapeTheCommandAnswersAndTheDescriptorStopsTheFlow) {
    sim::Faults faults;
    faults.fail.keys = {0x037C};
    faults.withhold.keys = {0x0332};
    start(faults);
    discover();
    subscribeBoth();
    const Bytes calibration{0x09, 0x9A, 0x03, 0x7C, 0xE1, 0xB6, 0x27, 0x3E, 0x20,
                            0x3D, 0xD1, 0x3E, 0x14, 0x00, 0x1E, 0x00, 0x0A, 0x00};
    EXPECT_EQ(device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x32}),
              GattStatus::Success);  // acknowledged, never answered
    EXPECT_EQ(device_->writeWithResponse(command_, calibration), GattStatus::Success);
    EXPECT_EQ(device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x35, 0x04}), GattStatus::Success);
    // A failed calibration brings no calibration notice.
    EXPECT_EQ(responses_.waitFor(2),
              (std::vector<Bytes>{{0x09, 0x9A, 0x03, 0x7C, 0xF0}, {0x09, 0x9A, 0x03, 0x35, 0xF1}}));

    // Switching the data characteristic's notifications off stops the metrics at the headset.
    clock_->advance(250ms);
    ASSERT_EQ(dataValues_.waitFor(4).size(), 4u);  // sensor quality and one frame's three chunks
    EXPECT_EQ(device_->writeClientConfiguration(data_, ClientConfiguration::None), GattStatus::Success);
    clock_->advance(1s);
    device_->writeWithResponse(command_,
                               Bytes{0x09, 0x9A, 0x03, 0x14, 0xFF});  // a round trip after the frames were due
    ASSERT_EQ(responses_.waitFor(3).size(), 3u);
    EXPECT_EQ(dataValues_.waitFor(4).size(), 4u);

    // A delayed answer: the write is acknowledged at once, its answer follows once the delay has passed.
    responses_.clear();
    faults = {};
    faults.responseDelay = 400ms;
    simulator_->headset(kAddress).setFaults(faults);
    EXPECT_EQ(device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x14, 0xFF}), GattStatus::Success);
    EXPECT_TRUE(responses_.waitFor(0).empty());
    clock_->advance(400ms);
    EXPECT_EQ(responses_.waitFor(1), (std::vector<Bytes>{{0x09, 0x9A, 0x03, 0x14, 0xF1, 87}}));
}

TEST_P(BleDeviceTest, NoHandlerRunsOnceUnsubscribeHasReturned) {
    sim::Faults faults;
    start(faults);
    discover();
    subscribeBoth();
    device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x35, 0x04});
    ASSERT_EQ(responses_.waitFor(1).size(), 1u);

    // A handler counts as late when it starts, or is still running, after unsubscribe returned. Each round
    // releases one more metrics frame (three chunks on the data characteristic); the first call stays in
    // progress until the test is about to unsubscribe, and the next chunks wait for delivery meanwhile, so an
    // unsubscribe that does not wait for the running call, or lets a queued one start, shows at once.
    struct Round {
        std::mutex mutex;
        std::condition_variable changed;
        int calls = 0;
        bool unsubscribing = false;
        std::atomic<bool> unsubscribed{false};
    };
    std::atomic<int> lateCalls{0};
    int rounds = 0;
    for (int round = 0; round < 200; ++round) {
        auto state = std::make_shared<Round>();
        const SubscriptionId id = device_->subscribe(data_, [state, &lateCalls](const Bytes&) {
            if (state->unsubscribed) ++lateCalls;
            std::unique_lock lock(state->mutex);
            if (++state->calls == 1) {
                state->changed.notify_all();
                state->changed.wait_for(lock, kBoundedWait, [&] { return state->unsubscribing; });
                lock.unlock();
                std::this_thread::sleep_for(100us);  // room for an unsubscribe that does not wait to return
            }
            if (state->unsubscribed) ++lateCalls;
        });
        clock_->advance(250ms);
        {
            std::unique_lock lock(state->mutex);
            state->unsubscribing = true;
            if (!state->changed.wait_for(lock, kBoundedWait, [&] { return state->calls > 0; })) {
                lock.unlock();
                device_->unsubscribe(id);
                break;
            }
        }
        state->changed.notify_all();
        device_->unsubscribe(id);
        state->unsubscribed = true;
        ++rounds;
    }
    EXPECT_EQ(rounds, 200);
    EXPECT_EQ(lateCalls.load(), 0);
}

TEST_P(BleDeviceTest, AHandlerThatUnsubscribesItselfIsCalledNoMore) {
    start();
    discover();
    subscribeBoth();
    device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x35, 0x04});
    ASSERT_EQ(responses_.waitFor(1).size(), 1u);

    std::atomic<int> calls{0};
    std::atomic<SubscriptionId> self{0};
    std::mutex subscribing;
    {
        std::lock_guard lock(subscribing);  // the handler cannot run before it knows its own id
        self = device_->subscribe(data_, [&](const Bytes&) {
            { std::lock_guard wait(subscribing); }
            ++calls;
            device_->unsubscribe(self);  // from inside the handler: returns at once
        });
    }
    clock_->advance(1s);  // four frames of three chunks, and the second's sensor quality
    EXPECT_EQ(dataValues_.waitFor(13).size(), 13u);
    EXPECT_EQ(calls.load(), 1);
}

TEST_P(BleDeviceTest, AThrowingHandlerLosesOnlyItsOwnCall) {
    start();
    discover();
    std::atomic<int> thrown{0};
    const SubscriptionId throwing = device_->subscribe(data_, [&](const Bytes&) {
        ++thrown;
        throw 42;  // not even a standard exception
    });
    subscribeBoth();
    device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x35, 0x04});
    clock_->advance(1s);
    EXPECT_EQ(dataValues_.waitFor(13).size(), 13u);  // the handlers after it still get every value
    EXPECT_EQ(thrown.load(), 13);
    device_->unsubscribe(throwing);  // returns: no call is left marked as running
    EXPECT_EQ(responses_.waitFor(1).size(), 1u);
}

TEST_P(BleDeviceTest, AnUnansweredRequestEndsWithAPlatformErrorAfterTheBoundedWait) {
    sim::Faults faults;
    faults.silentLink = true;
    PlatformTimings timings = testTimings();
    timings.gattOperationWait = 100ms;
    timings.bleConnectWait = 300ms;
    if (overBluez()) {
        // BlueZ meets the silence at the connect, whose discovery of the services goes unanswered.
        startBackend(faults, true, timings);
        EXPECT_FALSE(platform_->openBleDevice(kAddress));
        return;
    }
    start(faults, true, timings);
    try {
        device_->services();
        ADD_FAILURE() << "a silent device must not answer";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), error_code::kTimeout);
    }
    device_->close();
    try {
        device_->isPaired();
        ADD_FAILURE() << "a closed device must not answer";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), error_code::kDeviceNotConnected);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, BleDeviceTest, testing::Values(Backend::Sim, Backend::Bluez), backendName);

TEST(BleSimulatorProgram, KilledMidRequestGivesAPlatformErrorWithoutWaitingOutTheBound) {
    ostrelle_test::TempDir scratch;
    const std::string folder = (scratch / "sockets").string();
    {
        std::ofstream description(scratch / "headsets.json");
        description
            << R"({"headsets": [{"family": "strova", "address": "00:1A:7D:DA:71:14", "rfcomm": false, "ble": true,
                                         "faults": {"silent_link": true}}]})";
    }
    sim::test::SimProcess process({"--config", (scratch / "headsets.json").string(), "--socket-dir", folder});
    ASSERT_EQ(process.line(), "OSTRELLE_SIM_DIR=" + folder);
    PlatformTimings timings;
    timings.gattOperationWait = std::chrono::seconds(30);  // a wait that only the link loss ends in time
    SimBluetoothPlatform platform(folder, timings);
    auto device = platform.openBleDevice(kAddress);
    ASSERT_TRUE(device);

    std::optional<std::uint32_t> code;
    std::thread caller([&] {
        try {
            device->services();
        } catch (const PlatformError& error) {
            code = error.code();
        }
    });
    process.stop(SIGKILL);
    caller.join();
    EXPECT_EQ(code, error_code::kDeviceNotConnected);
}

}  // namespace
}  // namespace ostrelle::platform
