// The Bluetooth LE adapter against the simulated main model, through each Bluetooth backend: connect by
// address, GATT discovery, subscriptions, a command and its answer, metrics streaming and disconnect; and
// how each failure ends, bounded and with nothing lost that arrived: a link lost mid-stream, pairing refused,
// a write refused, a device nobody knows; through BlueZ also bluetoothd leaving the bus and services that
// never resolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "headset_backends.hpp"
#include "ostrelle_sim/wire.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/wait_until.hpp"
#include "platform/platform_error.hpp"
#include "simulated_headset.hpp"
#include "transport/ble_adapter.hpp"

namespace ostrelle::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

constexpr std::uint64_t kStrova = 0x020E57000001;
constexpr std::uint64_t kNobody = 0x020E57FFFF01;
constexpr auto kBoundedWait = 10s;
const Bytes kGetClock{0x09, 0x9A, 0x03, 0x32};
const Bytes kStartSession{0x09, 0x9A, 0x03, 0x35, 0x04};
const Bytes kEegChunkStart{0x09, 0x9A, 0x03, 0x84};

// The simulated main model's GATT database as the adapter lists it.
const std::string kCharacteristicsJson =
    R"([{"uuid":"{00002a00-0000-1000-8000-00805f9b34fb}","service":"{00001800-0000-1000-8000-00805f9b34fb}","props":"Read"},)"
    R"({"uuid":"{00002a19-0000-1000-8000-00805f9b34fb}","service":"{0000180f-0000-1000-8000-00805f9b34fb}","props":"Read,Notify"},)"
    R"({"uuid":"{00001101-d102-11e1-9b23-00025b00a5a5}","service":"{00001100-d102-11e1-9b23-00025b00a5a5}","props":"Write"},)"
    R"({"uuid":"{00001102-d102-11e1-9b23-00025b00a5a5}","service":"{00001100-d102-11e1-9b23-00025b00a5a5}","props":"Notify"},)"
    R"({"uuid":"{00001103-d102-11e1-9b23-00025b00a5a5}","service":"{00001100-d102-11e1-9b23-00025b00a5a5}","props":"Read,Notify"}])";

// What the adapter delivered: the notification values in order, and the lost-link reports with how many
// values had come before each.
class Deliveries {
public:
    BLEAdapter::DataCallback data() {
        return [this](const Bytes& value) {
            std::lock_guard lock(mutex_);
            values_.push_back(value);
        };
    }
    std::function<void()> lost() {
        return [this] {
            std::lock_guard lock(mutex_);
            lostAt_.push_back(values_.size());
        };
    }
    std::vector<Bytes> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    std::vector<Bytes> valuesStartingWith(const Bytes& prefix) const {
        std::vector<Bytes> found;
        for (const Bytes& value : values())
            if (value.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), value.begin()))
                found.push_back(value);
        return found;
    }
    bool has(const Bytes& value) const {
        const auto all = values();
        return std::find(all.begin(), all.end(), value) != all.end();
    }
    std::vector<std::size_t> lostAt() const {
        std::lock_guard lock(mutex_);
        return lostAt_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Bytes> values_;
    std::vector<std::size_t> lostAt_;
};

platform::PlatformTimings quickTimings() {
    platform::PlatformTimings timings;
    timings.gattServicesRetryPause = 1ms;
    timings.bleDiscoveryWait = 300ms;  // a scan for a device nobody knows
    return timings;
}

// One simulated main model over Bluetooth LE only, one adapter over the backend, its deliveries collected.
class BleAdapterBackendTest : public ::testing::Test {
protected:
    virtual Backend backend() const = 0;

    void start(std::function<void(sim::HeadsetConfig&)> shape = {},
               platform::PlatformTimings timings = quickTimings()) {
        auto config = headset(sim::Family::Strova, kStrova);
        config.rfcomm = false;
        config.ble = true;
        config.osConnected = false;  // idle until the adapter connects it: its disconnect then ends the link
        if (shape) shape(config);
        adapter_.reset();
        backend_.reset();
        backend_ = std::make_unique<HeadsetBackend>(backend(), std::vector{config}, timings);
    }
    void makeAdapter() {
        adapter_ = std::make_unique<BLEAdapter>(backend_->platform());
        adapter_->setDataCallback(deliveries_.data());
        adapter_->setLinkLostCallback(deliveries_.lost());
    }
    // Connect, discover and subscribe, as the listener does.
    void open() {
        if (!adapter_) makeAdapter();
        ASSERT_TRUE(adapter_->connectToDeviceById(kStrova)) << backend_->bluetoothdLog();
        ASSERT_TRUE(adapter_->setupGattServices()) << backend_->bluetoothdLog();
        ASSERT_TRUE(adapter_->subscribeToNotifications()) << backend_->bluetoothdLog();
    }
    sim::Headset& simulated() { return backend_->headset(kStrova); }
    // Sends a notification from the data characteristic (the headset must have been subscribed to).
    void notifyData(const Bytes& value) {
        sim::Injection injection;
        injection.channel = sim::CommandChannel::Gatt;
        injection.characteristic = sim::gatt_handle::kData;
        injection.bytes = value;
        simulated().inject(injection);
    }
    // The adapter's messages since the last clear.
    Texts logged() const {
        Texts texts;
        for (const auto& message : log_.messages())
            if (message.rfind("BLEAdapter: ", 0) == 0) texts.push_back(message);
        return texts;
    }
    bool linkClosedOnTheHeadset() {
        return simulated().waitForOpenChannels(sim::CommandChannel::Gatt, 0, kBoundedWait);
    }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    Deliveries deliveries_;  // outlives the adapter, whose device's thread feeds it
    std::unique_ptr<HeadsetBackend> backend_;
    std::unique_ptr<BLEAdapter> adapter_;
};

class BleAdapterThroughBackend : public BleAdapterBackendTest, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Backends, BleAdapterThroughBackend, kBothBackends, backendTestName);

class BleAdapterThroughBluez : public BleAdapterBackendTest {
protected:
    Backend backend() const override { return Backend::Bluez; }
};

TEST_P(BleAdapterThroughBackend, ConnectsDiscoversSubscribesAnswersStreamsAndDisconnects) {
    start();
    log_.clear();
    makeAdapter();
    EXPECT_EQ(logged(), (Texts{"BLEAdapter: constructor called", "BLEAdapter: found 1 Bluetooth adapter(s)",
                               "BLEAdapter: adapter capabilities — BLE supported, Central role supported",
                               "BLEAdapter: constructor completed"}));

    log_.clear();
    ASSERT_TRUE(adapter_->connectToDeviceById(kStrova)) << backend_->bluetoothdLog();
    EXPECT_EQ(logged(), (Texts{"BLEAdapter: connectToDeviceById — attempt 1 of 3",
                               "BLEAdapter: device is already paired", "BLEAdapter: device connected successfully"}));
    log_.clear();
    ASSERT_TRUE(adapter_->setupGattServices());
    EXPECT_EQ(logged(), (Texts{"BLEAdapter: retrieving GATT services...", "BLEAdapter: found 3 services",
                               "BLEAdapter: 1 vendor write chars, 3 notify chars, 5 total discovered"}));
    EXPECT_EQ(adapter_->getCharacteristicsJson(), kCharacteristicsJson);
    log_.clear();
    ASSERT_TRUE(adapter_->subscribeToNotifications());
    for (const char* uuid : {"00002a19-0000-1000-8000-00805f9b34fb", "00001102-d102-11e1-9b23-00025b00a5a5",
                             "00001103-d102-11e1-9b23-00025b00a5a5"})
        EXPECT_TRUE(log_.contains(std::string("BLEAdapter: subscribed to {") + uuid + "}")) << uuid;
    for (const std::uint16_t handle :
         {sim::gatt_handle::kBatteryLevel, sim::gatt_handle::kResponse, sim::gatt_handle::kData})
        EXPECT_TRUE(simulated().subscribed(handle)) << handle;

    // A command: the write is acknowledged, its answer comes as a notification.
    ASSERT_TRUE(adapter_->sendCommand(kGetClock)) << backend_->bluetoothdLog();
    const Bytes clockAnswer{0x09, 0x9A, 0x03, 0x32, 0xF1, 0x00, 0xF1, 0x53, 0x65, 0x00, 0x00};
    EXPECT_TRUE(ostrelle_test::waitUntil([&] { return deliveries_.has(clockAnswer); })) << backend_->bluetoothdLog();
    const auto commands = simulated().commandLog();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].bytes, kGetClock);
    EXPECT_EQ(commands[0].channel, sim::CommandChannel::Gatt);

    // The metrics session: at 4 frames a second, the first due 250 ms after the start, three frames in EEG
    // chunks, every one in order.
    ASSERT_TRUE(adapter_->sendCommand(kStartSession));
    backend_->clock().advance(750ms);
    std::vector<Bytes> expected;
    for (std::uint64_t frame = 0; frame < 3; ++frame) {
        const auto chunks = sim::wire::eegChunks(simulated().metricsFrame(frame), simulated().config().chunkPayload);
        expected.insert(expected.end(), chunks.begin(), chunks.end());
    }
    EXPECT_TRUE(ostrelle_test::waitUntil([&] {
        return deliveries_.valuesStartingWith(kEegChunkStart).size() >= expected.size();
    })) << backend_->bluetoothdLog();
    EXPECT_EQ(deliveries_.valuesStartingWith(kEegChunkStart), expected);

    log_.clear();
    ASSERT_TRUE(adapter_->disconnect());
    EXPECT_EQ(logged(), Texts{"BLEAdapter: disconnected"});
    EXPECT_TRUE(linkClosedOnTheHeadset()) << backend_->bluetoothdLog();
    EXPECT_FALSE(adapter_->sendCommand(kGetClock));
    EXPECT_EQ(simulated().commandLog().size(), 2u);
    EXPECT_EQ(adapter_->getCharacteristicsJson(), kCharacteristicsJson);  // kept after the disconnect
    EXPECT_TRUE(deliveries_.lostAt().empty()) << "our own disconnect taken for a lost link";
}

// The headset's link goes mid-stream: every notification sent before it arrives, in order, then the loss is
// reported once; writes stop and the disconnect still releases the device.
TEST_P(BleAdapterThroughBackend, ALinkLostMidStreamIsReportedOnceAfterEverythingBeforeIt) {
    start();
    open();
    std::vector<Bytes> sent;
    for (std::uint8_t i = 0; i < 8; ++i) sent.push_back({0xAA, i, 0x5A});
    for (const Bytes& value : sent) notifyData(value);
    ASSERT_TRUE(simulated().dropLink(sim::CommandChannel::Gatt));

    ASSERT_TRUE(ostrelle_test::waitUntil([&] { return !deliveries_.lostAt().empty(); })) << backend_->bluetoothdLog();
    EXPECT_EQ(deliveries_.values(), sent) << backend_->bluetoothdLog();
    EXPECT_EQ(deliveries_.lostAt(), std::vector<std::size_t>{sent.size()});
    EXPECT_FALSE(adapter_->sendCommand(kGetClock));
    EXPECT_TRUE(simulated().commandLog().empty());
    log_.clear();
    EXPECT_TRUE(adapter_->disconnect());
    EXPECT_EQ(logged(), Texts{"BLEAdapter: disconnected"});
    EXPECT_EQ(deliveries_.lostAt().size(), 1u);
    EXPECT_TRUE(linkClosedOnTheHeadset());
}

// Pairing an unpaired headset: accepted or refused, the connect goes on and the device is usable.
TEST_P(BleAdapterThroughBackend, PairingAcceptedOrRefusedTheConnectGoesOn) {
    const std::string attempt = "BLEAdapter: attempting to pair with device (Custom ConfirmOnly)...";
    struct Case {
        bool refused;
        Texts lines;  // between the attempt line and "device connected successfully"
    };
    const std::vector<Case> cases{
        {false, {attempt, "BLEAdapter: pairing result status: 0", "BLEAdapter: successfully paired with device"}},
        {true,
         {attempt, "BLEAdapter: pairing result status: 19", "BLEAdapter: pairing failed with status: 19",
          "BLEAdapter: pairing failed, continuing with connection..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused ? "refused" : "accepted");
        start([&](sim::HeadsetConfig& config) {
            config.paired = false;
            config.faults.pairingFails = c.refused;
        });
        makeAdapter();
        log_.clear();
        ASSERT_TRUE(adapter_->connectToDeviceById(kStrova)) << backend_->bluetoothdLog();
        Texts expected{"BLEAdapter: connectToDeviceById — attempt 1 of 3"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back("BLEAdapter: device connected successfully");
        EXPECT_EQ(logged(), expected) << backend_->bluetoothdLog();
        EXPECT_EQ(simulated().paired(), !c.refused);
        ASSERT_TRUE(adapter_->setupGattServices());
        ASSERT_TRUE(adapter_->subscribeToNotifications());
        EXPECT_TRUE(adapter_->sendCommand(kGetClock)) << backend_->bluetoothdLog();
    }
}

// A write the headset refuses, whatever its status, is no acknowledgement and reaches nobody; the link stays
// usable.
TEST_P(BleAdapterThroughBackend, AWriteTheHeadsetRefusesIsNotAcknowledged) {
    start();
    open();
    for (const int status : {1, 2, 3}) {
        SCOPED_TRACE(status);
        sim::Faults faults;
        faults.gattWriteStatus = static_cast<std::uint8_t>(status);
        backend_->simulator().setFaults(kStrova, faults);
        log_.clear();
        EXPECT_FALSE(adapter_->sendCommand(kGetClock)) << backend_->bluetoothdLog();
        EXPECT_EQ(logged(), Texts{});
        EXPECT_TRUE(simulated().commandLog().empty());
        EXPECT_TRUE(deliveries_.lostAt().empty());
    }
    backend_->simulator().setFaults(kStrova, {});
    EXPECT_TRUE(adapter_->sendCommand(kGetClock));
    EXPECT_EQ(simulated().commandLog().size(), 1u);
}

TEST_P(BleAdapterThroughBackend, ADeviceNobodyKnowsIsNotFound) {
    start();
    makeAdapter();
    log_.clear();
    EXPECT_FALSE(adapter_->connectToDeviceById(kNobody));
    EXPECT_EQ(logged(), (Texts{"BLEAdapter: connectToDeviceById — attempt 1 of 3",
                               "BLEAdapter: failed to get BluetoothLEDevice for address"}));
    // BlueZ did not know it: a scan looked for it, for bleDiscoveryWait.
    EXPECT_EQ(log_.contains("Bluetooth: scanning for " + sim::formatAddress(kNobody)), GetParam() == Backend::Bluez);
    EXPECT_FALSE(adapter_->setupGattServices());
    EXPECT_TRUE(log_.contains("BLEAdapter: cannot set up GATT services — no device initialised"));
}

// bluetoothd leaving the bus is the end of every link it held: reported once, after everything that had
// arrived; once it is back a new connect works.
TEST_F(BleAdapterThroughBluez, BluetoothdLeavingMidSessionIsALostLink) {
    start();
    open();
    std::vector<Bytes> sent;
    for (std::uint8_t i = 0; i < 8; ++i) sent.push_back({0xAA, i, 0x5A});
    for (const Bytes& value : sent) notifyData(value);
    ASSERT_TRUE(ostrelle_test::waitUntil([&] { return deliveries_.values().size() == sent.size(); }))
        << backend_->bluetoothdLog();

    backend_->bluez()->stopBluetoothd();
    ASSERT_TRUE(ostrelle_test::waitUntil([&] { return !deliveries_.lostAt().empty(); }));
    EXPECT_EQ(deliveries_.values(), sent);
    EXPECT_EQ(deliveries_.lostAt(), std::vector<std::size_t>{sent.size()});
    EXPECT_FALSE(adapter_->sendCommand(kGetClock));
    log_.clear();
    EXPECT_TRUE(adapter_->disconnect());
    EXPECT_EQ(logged(), Texts{"BLEAdapter: disconnected"});
    EXPECT_EQ(deliveries_.lostAt().size(), 1u);
    EXPECT_TRUE(linkClosedOnTheHeadset());
    EXPECT_TRUE(simulated().commandLog().empty());

    backend_->bluez()->startBluetoothd();
    open();
    EXPECT_TRUE(adapter_->sendCommand(kGetClock)) << backend_->bluetoothdLog();
    EXPECT_EQ(simulated().commandLog().size(), 1u);
}

// Services that never resolve end the connect once bleConnectWait has passed, as a platform error that reaches
// the caller; the link is closed again and a later connect works.
TEST_F(BleAdapterThroughBluez, ServicesThatNeverResolveEndTheConnectInATimeout) {
    platform::PlatformTimings timings = quickTimings();
    timings.bleConnectWait = 300ms;
    start({}, timings);
    backend_->bluez()->setResolveServices(sim::formatAddress(kStrova), false);
    makeAdapter();
    log_.clear();
    try {
        adapter_->connectToDeviceById(kStrova);
        ADD_FAILURE() << "no platform error\n" << backend_->bluetoothdLog();
    } catch (const platform::PlatformError& error) {
        EXPECT_EQ(error.code(), platform::error_code::kTimeout) << error.message();
    }
    EXPECT_EQ(logged(), Texts{"BLEAdapter: connectToDeviceById — attempt 1 of 3"});
    EXPECT_TRUE(linkClosedOnTheHeadset()) << backend_->bluetoothdLog();
    EXPECT_FALSE(adapter_->setupGattServices());
    EXPECT_TRUE(log_.contains("BLEAdapter: cannot set up GATT services — no device initialised"));

    backend_->bluez()->setResolveServices(sim::formatAddress(kStrova), true);
    BLEAdapter patient(std::make_shared<platform::BluezBluetoothPlatform>(platform::PlatformTimings{},
                                                                          backend_->bluez()->busAddress()));
    ASSERT_TRUE(patient.connectToDeviceById(kStrova)) << backend_->bluetoothdLog();
    ASSERT_TRUE(patient.setupGattServices());
    EXPECT_EQ(patient.getCharacteristicsJson(), kCharacteristicsJson);
}

}  // namespace
}  // namespace ostrelle::test
