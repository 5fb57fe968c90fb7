// What only the BlueZ backend does, against a mocked bluetoothd in front of the simulator: the paired
// devices BlueZ knows, the radio's state, bluetoothd or the adapter going away, and the ways a Bluetooth LE
// link ends (the headset drops it, bluetoothd leaves, its services never resolve, nobody at the address).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>

#include "bluez_mock_bus.hpp"
#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "ostrelle_test/wait_until.hpp"
#include "platform/bluez_bluetooth_platform.hpp"

namespace ostrelle::platform {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kMainModel = 0x001A7DDA7114;
constexpr std::uint64_t kPavik = 0xAABBCCDDEEFF;
constexpr std::uint64_t kUnpaired = 0x0A0B0C0D0E0F;
constexpr auto kBoundedWait = 10s;

sim::SimulatorConfig headsets() {
    sim::HeadsetConfig strova;
    strova.family = sim::Family::Strova;
    strova.address = kMainModel;
    // C3 opens a two-byte UTF-8 sequence that 28, an opening parenthesis, cannot continue. The
    // length 6 cuts the literal before its last letter, which leaves Str, C3, the parenthesis and
    // v.
    strova.name = std::string("Str\xC3\x28va", 6);  // BlueZ passes names on as valid UTF-8
    strova.ble = true;
    strova.osConnected = false;
    sim::HeadsetConfig pavik;
    pavik.family = sim::Family::Pavik;
    pavik.address = kPavik;
    pavik.name = "Pavik";
    sim::HeadsetConfig stranger = pavik;
    stranger.address = kUnpaired;
    stranger.name = "Not paired";
    stranger.paired = false;
    return sim::SimulatorConfig{{strova, pavik, stranger}};
}

// Counts line ends, so text after the last newline does not count as a line.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class BluezBackend : public testing::Test {
protected:
    // Builds the chain from the far end: the simulator serves the folder, the mocked bluetoothd
    // works on the same folder, and the platform needs the mock's bus address.
    void SetUp() override {
        ostrelle_test::installLogCapture();  // the log lines go there, not to standard error
        simulator_ = std::make_unique<sim::Simulator>(headsets(), folder_.path().string(), clock_);
        simulator_->start();
        mock_ = std::make_unique<ostrelle_test::BluezMockBus>(folder_.path().string());
        timings_.bleDiscoveryWait = 300ms;
        timings_.bleConnectWait = 5s;
        platform_ = std::make_unique<BluezBluetoothPlatform>(timings_, mock_->busAddress());
    }
    // Goes through the standard D-Bus property call, so the platform can learn of the change only
    // from the bus.
    void setPowered(bool powered) {
        mock_->call(ostrelle_test::BluezMockBus::kAdapterPath, "org.freedesktop.DBus.Properties", "Set",
                    g_variant_new("(ssv)", "org.bluez.Adapter1", "Powered", g_variant_new_boolean(powered)));
    }
    // The main model opened, its vendor characteristics found and both notifying ones subscribed.
    void openMainModel() {
        device_ = platform_->openBleDevice(kMainModel);
        ASSERT_TRUE(device_);
        for (const GattService& service : device_->services().items) {
            for (const GattCharacteristic& characteristic : device_->characteristics(service).items) {
                // The handles are decimal here and hexadecimal in BlueZ's object paths: 21 is
                // 0x15, the char0015 whose write type a test below checks.
                if (characteristic.handle == 21) command_ = characteristic;
                if (characteristic.handle == 22) response_ = characteristic;
                if (characteristic.handle == 23) data_ = characteristic;
            }
        }
        ASSERT_TRUE(command_.handle && response_.handle && data_.handle);
        // Both handlers are in place before notifications are switched on, so the first value
        // already finds its handler.
        device_->subscribe(response_, [this](const Bytes& value) { received(responses_, value); });
        device_->subscribe(data_, [this](const Bytes& value) { received(dataValues_, value); });
        ASSERT_EQ(device_->writeClientConfiguration(response_, ClientConfiguration::Notify), GattStatus::Success);
        ASSERT_EQ(device_->writeClientConfiguration(data_, ClientConfiguration::Notify), GattStatus::Success);
        device_->setLinkLostHandler([this] {
            std::lock_guard lock(mutex_);
            ++linkLosses_;
            // Remembers how many data values had come by the time of the loss, which lets a test
            // show that none was still on its way behind it.
            valuesAtLoss_ = dataValues_.size();
        });
    }
    // Handlers run outside the test's own thread, so the vectors are touched under the mutex only.
    void received(std::vector<Bytes>& into, const Bytes& value) {
        std::lock_guard lock(mutex_);
        into.push_back(value);
    }
    // Takes the vector by reference and reads its size under the lock; calling size() directly in
    // a test would race with delivery.
    std::size_t count(const std::vector<Bytes>& values) {
        std::lock_guard lock(mutex_);
        return values.size();
    }
    int linkLosses() {
        std::lock_guard lock(mutex_);
        return linkLosses_;
    }
    // Uses isPaired as a probe. An ordinary return fails the test, and so does a PlatformError
    // with another code.
    void expectClosedLink() {
        try {
            device_->isPaired();
            ADD_FAILURE() << "a lost device must not answer";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.code(), error_code::kDeviceNotConnected);
        }
    }

    // Members are destroyed from the bottom up: the device goes first, then the platform, the mock
    // and the simulator. The vectors and the mutex that the handlers use outlive them all, and the
    // folder goes last.
    ostrelle_test::TempDir folder_;
    std::mutex mutex_;
    std::vector<Bytes> responses_, dataValues_;
    int linkLosses_ = 0;
    std::size_t valuesAtLoss_ = 0;
    // Headset time moves only when a test advances it, which makes the number of metrics values
    // exact.
    std::shared_ptr<sim::ManualClock> clock_ = std::make_shared<sim::ManualClock>();
    std::unique_ptr<sim::Simulator> simulator_;
    std::unique_ptr<ostrelle_test::BluezMockBus> mock_;
    PlatformTimings timings_;
    std::unique_ptr<BluezBluetoothPlatform> platform_;
    std::unique_ptr<BleDevice> device_;
    GattCharacteristic command_, response_, data_;
};

TEST_F(BluezBackend, ListsThePairedHeadsetsBluezKnowsWithTheirNamesAndLinks) {
    auto devices = platform_->listDevices();
    ASSERT_EQ(devices.size(), 2u);  // not the one without a bond
    EXPECT_EQ(devices[0].address, kMainModel);
    // EF BF BD is the UTF-8 form of the replacement character U+FFFD. It stands for the stray C3
    // alone; the parenthesis after it is kept.
    EXPECT_EQ(devices[0].name, "Str\xEF\xBF\xBD(v");
    EXPECT_FALSE(devices[0].connected);
    EXPECT_EQ(devices[1].address, kPavik);
    EXPECT_EQ(devices[1].name, "Pavik");
    EXPECT_TRUE(devices[1].connected);

    mock_->setPaired("0A:0B:0C:0D:0E:0F", true);
    simulator_->headset(kMainModel).setName("Renamed");
    simulator_->headset(kMainModel).setOsConnected(true);
    // The name and the connection were changed in the simulator, not in the mock, so the mock has
    // to take them over before the platform is asked again.
    mock_->refresh();
    devices = platform_->listDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, "Renamed");
    EXPECT_TRUE(devices[0].connected);
    // The expected order goes by address, not by configuration: 0A:0B lies between 00:1A and
    // AA:BB, though this headset was configured last.
    EXPECT_EQ(devices[1].address, kUnpaired);

    const auto radios = platform_->adapters();
    ASSERT_EQ(radios.size(), 1u);
    EXPECT_TRUE(radios[0].lowEnergySupported);
    EXPECT_TRUE(radios[0].centralRoleSupported);
}

TEST_F(BluezBackend, TheRadioStateFollowsTheAdapterAndThePermissionRequestSwitchesItOn) {
    EXPECT_EQ(platform_->radioState(), RadioState::Ready);
    setPowered(false);
    EXPECT_EQ(platform_->radioState(), RadioState::PoweredOff);
    EXPECT_TRUE(platform_->powerOnRadio());
    EXPECT_EQ(platform_->radioState(), RadioState::Ready);

    // Capturing starts before the refused power-on, because its line is one of the two counted
    // below.
    testing::internal::CaptureStderr();
    mock_->setBlocked(true);
    EXPECT_EQ(platform_->radioState(), RadioState::Unavailable);
    EXPECT_FALSE(platform_->powerOnRadio());
    EXPECT_EQ(platform_->radioState(), RadioState::Unavailable);
    mock_->setBlocked(false);
    // Lifting the block does not switch the radio on again: the state goes to PoweredOff, not back
    // to Ready.
    EXPECT_EQ(platform_->radioState(), RadioState::PoweredOff);

    mock_->removeAdapter();
    EXPECT_EQ(platform_->radioState(), RadioState::Unavailable);
    EXPECT_TRUE(platform_->listDevices().empty());
    // The same failure a second time must add no line, or the count below would be three.
    EXPECT_TRUE(platform_->listDevices().empty());
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineCount(told), 2u) << told;  // the refused power-on, then the adapter gone, once each
    EXPECT_NE(told.find("no Bluetooth adapter found"), std::string::npos) << told;

    mock_->addAdapter();
    mock_->refresh();
    // The same platform object finds the adapter again; nothing has to be rebuilt after it was
    // gone.
    EXPECT_EQ(platform_->listDevices().size(), 2u);
}

TEST_F(BluezBackend, WithoutBluetoothdTheListIsEmptyAndOneLineSaysWhyUntilItComesBack) {
    ASSERT_EQ(platform_->listDevices().size(), 2u);
    mock_->stopBluetoothd();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(platform_->listDevices().empty());
    EXPECT_TRUE(platform_->listDevices().empty());
    // The third call in a row to meet the missing service; together they may write one line.
    EXPECT_EQ(platform_->radioState(), RadioState::Unavailable);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineCount(told), 1u) << told;
    EXPECT_NE(told.find("the Bluetooth service is not running"), std::string::npos) << told;
    try {
        // A missing service raises an error here, unlike an address that nobody answers, for which
        // the result is null.
        platform_->openBleDevice(kMainModel);
        ADD_FAILURE() << "a device opened without bluetoothd";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), error_code::kDeviceNotConnected);
    }

    mock_->startBluetoothd();
    EXPECT_EQ(platform_->listDevices().size(), 2u);
}

TEST_F(BluezBackend, AHeadsetThatDropsTheLinkEndsItOnceAfterEveryValueThatArrived) {
    openMainModel();
    ASSERT_EQ(device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x35, 0x04}), GattStatus::Success);
    // BlueZ calls a write that the device must acknowledge a "request", and one without an
    // acknowledgement a "command".
    EXPECT_EQ(
        mock_->lastWriteType(ostrelle_test::BluezMockBus::devicePath("00:1A:7D:DA:71:14") + "/service0014/char0015"),
        "request");
    clock_->advance(1s);  // the second's sensor quality and four frames of three chunks
    // One quality value and 4 frames of 3 chunks make 1 + 4 * 3 = 13. The link is dropped only
    // once all of them are in.
    ASSERT_TRUE(ostrelle_test::waitUntil([&] { return count(dataValues_) == 13; }, kBoundedWait));

    ASSERT_TRUE(simulator_->headset(kMainModel).dropLink(sim::CommandChannel::Gatt));
    ASSERT_TRUE(ostrelle_test::waitUntil([&] { return linkLosses() == 1; }, kBoundedWait));
    EXPECT_EQ(valuesAtLoss_, 13u);
    expectClosedLink();
    device_->close();
    // Closing a device whose link is already lost must not report the loss a second time.
    EXPECT_EQ(linkLosses(), 1);
}

TEST_F(BluezBackend, BluetoothdLeavingReleasesAWaitingCallAtOnceAndEndsTheLink) {
    sim::Faults faults;
    // With the notification sent first, the write is acknowledged only after the headset's answer,
    // so delaying the answer holds the write open. In the default order it would be acknowledged
    // at once.
    faults.gattAnswerOrder = sim::GattAnswerOrder::NotificationFirst;
    simulator_->headset(kMainModel).setFaults(faults);
    openMainModel();
    faults.responseDelay = 60s;  // on the headset's clock, which stands still: the write waits
    simulator_->headset(kMainModel).setFaults(faults);
    // The async policy forces a thread of its own. A deferred call would not start until get, and
    // the headset would never see the command.
    auto write = std::async(std::launch::async, [&] {
        try {
            device_->writeWithResponse(command_, Bytes{0x09, 0x9A, 0x03, 0x14, 0xFF});
            return std::uint32_t{0};
        } catch (const PlatformError& error) {
            return error.code();
        }
    });
    // Once the headset has logged the command, the write is surely under way, so stopping
    // bluetoothd hits a waiting call and not one yet to start.
    ASSERT_TRUE(simulator_->headset(kMainModel).waitForCommands(1, kBoundedWait));
    mock_->stopBluetoothd();
    // Bounds the wait, since get alone would hang the test if the call were not released.
    ASSERT_EQ(write.wait_for(kBoundedWait), std::future_status::ready);
    EXPECT_EQ(write.get(), error_code::kDeviceNotConnected);
    ASSERT_TRUE(ostrelle_test::waitUntil([&] { return linkLosses() == 1; }, kBoundedWait));
    expectClosedLink();
}

TEST_F(BluezBackend, ClosingEndsOnlyALinkTheDeviceBroughtUp) {
    const std::string path = ostrelle_test::BluezMockBus::devicePath("00:1A:7D:DA:71:14");
    // Asks the bus anew at each call, so the checks see BlueZ's own view of the link and not the
    // platform's.
    const auto connected = [&] {
        const auto reply = mock_->call(path, "org.freedesktop.DBus.Properties", "Get",
                                       g_variant_new("(ss)", "org.bluez.Device1", "Connected"));
        // Unpacking "(v)" hands over a new reference to the inner value, which is why it is
        // released separately from the reply.
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        const bool up = g_variant_get_boolean(value);
        g_variant_unref(value);
        return up;
    };
    // The main model is configured as not connected, so a link seen later can only come from
    // opening the device.
    ASSERT_FALSE(connected());
    // The temporary device lives until the end of this statement, so it is both closed and
    // destroyed before the next check.
    platform_->openBleDevice(kMainModel)->close();
    EXPECT_FALSE(connected());

    // The user connected the headset in the desktop's settings: the application leaves it so.
    simulator_->headset(kMainModel).setOsConnected(true);
    mock_->refresh();
    ASSERT_TRUE(connected());
    platform_->openBleDevice(kMainModel)->close();
    EXPECT_TRUE(connected());
}

TEST_F(BluezBackend, ServicesThatNeverResolveEndTheOpenWithATimeout) {
    // The headset can still be connected, but its services are never reported as resolved, so the
    // open can end only through its time limit.
    mock_->setResolveServices("00:1A:7D:DA:71:14", false);
    platform_ = std::make_unique<BluezBluetoothPlatform>(
        [this] {
            // Timings are handed over at construction, so a shorter limit needs a new platform.
            // The change is made on a copy: 500 ms here, while the fixture keeps its 5 s.
            PlatformTimings shorter = timings_;
            shorter.bleConnectWait = 500ms;
            return shorter;
        }(),
        mock_->busAddress());
    try {
        platform_->openBleDevice(kMainModel);
        ADD_FAILURE() << "a device without its services opened";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), error_code::kTimeout);
    }
}

TEST_F(BluezBackend, ADeviceBluezDoesNotKnowIsScannedForThenNotFound) {
    // Nobody has this address, so the scan runs for its full 300 ms before the result is null.
    EXPECT_FALSE(platform_->openBleDevice(0x0000000000AB));
    EXPECT_FALSE(platform_->openBleDevice(kPavik));  // known, without Bluetooth LE: the connect fails
}

}  // namespace
}  // namespace ostrelle::platform
