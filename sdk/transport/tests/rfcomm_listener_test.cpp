// The RFCOMM listener against simulated headsets, through each Bluetooth backend: the family decides the
// command road, the main model's answers come back on its command channel, and the two-byte families'
// answers come back through the data stream to their own device only.
#include <gtest/gtest.h>

#include <thread>

#include "headset_backends.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "protocols/protocol_drussel.hpp"
#include "protocols/protocol_pavik.hpp"
#include "protocols/protocol_strova.hpp"
#include "records/connection.hpp"
#include "scripted_platform.hpp"
#include "simulated_headset.hpp"
#include "transport/ble_listener.hpp"
#include "transport/bluetooth_address.hpp"
#include "transport/command_bytes.hpp"
#include "transport/listener_factory.hpp"
#include "transport/rfcomm_listener.hpp"

namespace ostrelle::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using ostrelle_test::RecordedCallbacks;
// Drives WindowsListener through opening channels, sending commands and closing, against simulated
// headsets or a ScriptedPlatform that only records and answers connection attempts. For Strova,
// sendCommand waits for the answer on a separate command channel and returns it. For Pavik and
// Drussel it returns an empty value at once, and the answer travels through the data callback, the
// connection's queue and the receive loop to the recorded callbacks. Simulated time moves only
// when a test advances the backend's clock, while waits for other threads use real time with a
// deadline.
constexpr std::uint64_t kStrova = 0x020E57000001;
constexpr std::uint64_t kPavik = 0x020E57000002;
constexpr std::uint64_t kDrussel = 0x020E57000003;

// Simulated headsets reached through the backend of the test's parameter.
class RfcommListenerThroughBackend : public ::testing::TestWithParam<Backend> {
protected:
    // The returned backend owns the simulated headsets. The tests declare it before their
    // listeners, so it is destroyed after them.
    std::unique_ptr<HeadsetBackend> simulate(std::vector<sim::HeadsetConfig> headsets) {
        return std::make_unique<HeadsetBackend>(GetParam(), std::move(headsets), quickTimings());
    }
};
// Runs every TEST_P of this fixture once per backend; the plain TEST cases below run once, without
// a simulated headset.
INSTANTIATE_TEST_SUITE_P(Backends, RfcommListenerThroughBackend, kBothBackends, backendTestName);

// The device id is the address as text, and the listener turns it back into a number when it opens
// a channel. The object is built directly in the caller's variable, so it is neither copied nor
// moved.
Connection connectionOf(std::uint64_t address) {
    return Connection(ConnectionStatus::Connecting, formatBluetoothAddress(address), ConnectOptions{});
}

TEST_P(RfcommListenerThroughBackend, MainModelAnswersOnItsCommandChannel) {
    auto& log = ostrelle_test::installLogCapture();
    auto strova = headset(sim::Family::Strova, kStrova);
    // Opening the command channel therefore has to find the channel by scanning.
    strova.commandChannel = 3;
    strova.faults.splitResponses = true;  // every answer arrives in two receives of five bytes
    // This key makes the EEG mode command fail and the next one leaves the clock command
    // unanswered, so the two ways of getting no result can be told apart. Other commands, such as
    // the battery level, are still answered.
    strova.faults.fail.keys = {0x0349};
    strova.faults.withhold.keys = {0x0332};
    const auto backend = simulate({strova});
    WindowsListener listener(std::make_shared<ProtocolStrova>(), backend->platform());
    Connection connection = connectionOf(kStrova);

    ASSERT_TRUE(listener.openCommandChannel(connection));
    const auto battery = listener.sendCommand(GET_BATTERY_LEVEL_COMMAND);
    ASSERT_TRUE(battery);
    // Ten bytes show that sendCommand joined both receives of five; the level read below is in the
    // second one.
    ASSERT_EQ(battery->size(), 10u);
    EXPECT_EQ((*battery)[8], 0xF1);
    EXPECT_EQ((*battery)[9], 87);

    log.clear();
    // A refused command and a missing answer both give an empty result, so only the log shows
    // which happened. Here the answer did arrive, and the time-out line must be absent.
    EXPECT_FALSE(listener.sendCommand(GET_EEG_MODE_COMMAND));  // failure status
    EXPECT_TRUE(log.contains("Response is successful: false"));
    EXPECT_FALSE(log.contains("Error: No response received within timeout."));

    log.clear();
    EXPECT_FALSE(listener.sendCommand(GET_CLOCK_COMMAND));  // withheld: the (shortened) time-out
    // Takes one copy of the lines, so that the iterators used below belong to the same container.
    const auto lines = log.lines();
    const auto timeout = std::find_if(lines.begin(), lines.end(), [](const auto& line) {
        return line.message == "Error: No response received within timeout.";
    });
    ASSERT_NE(timeout, lines.end());
    EXPECT_EQ(timeout->level, LogLevel::INFO);

    // The answer after a time-out still finds its command: the channel keeps working.
    const auto again = listener.sendCommand(GET_BATTERY_LEVEL_COMMAND);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[9], 87);
    EXPECT_TRUE(listener.closeChannels());
}

TEST_P(RfcommListenerThroughBackend, FailedCommandChannelScanIsAFailure) {
    ostrelle_test::installLogCapture();
    auto strova = headset(sim::Family::Strova, kStrova);
    // With both refused, the scan finds nothing to connect to and must report failure, and the
    // command sent afterwards has no channel to go out on.
    strova.faults.refusedChannels = {1, 25};  // its command channel and its data channel
    const auto backend = simulate({strova});
    WindowsListener listener(std::make_shared<ProtocolStrova>(), backend->platform());
    Connection connection = connectionOf(kStrova);
    EXPECT_FALSE(listener.openCommandChannel(connection));
    EXPECT_FALSE(listener.sendCommand(GET_BATTERY_LEVEL_COMMAND));
}

TEST(RfcommListener, ChannelListsAndCommandRoadsPerFamily) {
    auto& log = ostrelle_test::installLogCapture();
    struct Case {
        std::shared_ptr<QuorvaneProtocol> protocol;
        // The channels in the order they must be tried. As the platform accepts none, the listener
        // goes through its whole list.
        std::vector<int> dataChannels;
        bool commandChannel;  // whether openCommandChannel scans at all
    };
    const std::vector<Case> cases = {
        {std::make_shared<ProtocolStrova>(), {25}, true},
        {std::make_shared<ProtocolPavik>(), {6, 5, 1}, false},
        {std::make_shared<ProtocolDrussel>(), {6, 5, 1}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.protocol->getName());
        auto platform = std::make_shared<ScriptedPlatform>(std::set<int>{}, quickTimings());
        WindowsListener listener(row.protocol, platform);
        // One address serves all the rows, because the scripted platform decides by channel number
        // alone.
        Connection connection = connectionOf(kPavik);
        log.clear();
        // The first argument is no valid address, yet the channels are tried: the address comes
        // from the connection.
        EXPECT_FALSE(listener.openDataChannel("ignored", connection, [](const std::uint8_t*, std::int32_t) {}));
        EXPECT_EQ(platform->attempts(), row.dataChannels);
        // Skipping the set-up counts as success, so the two-byte families get true without an
        // attempt, while the main model scans, is refused everywhere and gets false.
        EXPECT_EQ(listener.openCommandChannel(connection), !row.commandChannel);
        // The platform adds up attempts over both calls: 1 + 30 = 31 for Strova, 3 + 0 = 3 for
        // Pavik and Drussel.
        EXPECT_EQ(platform->attempts().size(), row.dataChannels.size() + (row.commandChannel ? 30 : 0));
        EXPECT_EQ(log.contains("Drussel/Pavik protocol: skipping command channel setup"), !row.commandChannel);
        // Without an open channel no command goes out.
        EXPECT_FALSE(listener.sendCommand(ESP32_GET_BATTERY_LEVEL_COMMAND));
        EXPECT_FALSE(listener.isStreaming());
        EXPECT_EQ(listener.getCharacteristicsJson(), "[]");
        EXPECT_FALSE(listener.writeCharacteristic("x", {1}));
        EXPECT_FALSE(listener.subscribeCharacteristic("x"));
    }

    WindowsListener listener(std::make_shared<ProtocolPavik>(),
                             std::make_shared<ScriptedPlatform>(std::set<int>{6}, quickTimings()));
    // The last character is not a hexadecimal digit. Channel 6 would be accepted, so the failure
    // can only come from reading the address, and it must surface as a logged error and false, not
    // as an exception.
    Connection badId(ConnectionStatus::Connecting, "00:1A:7D:DA:71:1Q", ConnectOptions{});
    log.clear();
    EXPECT_FALSE(listener.openDataChannel(badId.deviceId, badId, {}));
    EXPECT_TRUE(
        log.contains("There was an error in the openDataChannel function: Invalid character in Bluetooth address"));
}

TEST(RfcommListener, CreateListenerChoosesByFamilyAndConnectionType) {
    auto& log = ostrelle_test::installLogCapture();
    // createListener takes no platform argument, so the process-wide one is set first and put back
    // to null at the end, where later tests would otherwise still find it.
    platform::setBluetoothPlatform(std::make_shared<ScriptedPlatform>(std::set<int>{}, quickTimings()));
    EXPECT_NE(dynamic_cast<WindowsListener*>(
                  createListener(std::make_shared<ProtocolStrova>(), ConnectionType::Rfcomm).get()),
              nullptr);
    // The two-byte families get the RFCOMM listener even when BLE is asked for; only Strova
    // follows the connection type.
    EXPECT_NE(
        dynamic_cast<WindowsListener*>(createListener(std::make_shared<ProtocolPavik>(), ConnectionType::Ble).get()),
        nullptr);
    EXPECT_NE(
        dynamic_cast<WindowsListener*>(createListener(std::make_shared<ProtocolDrussel>(), ConnectionType::Ble).get()),
        nullptr);
    log.clear();
    EXPECT_NE(dynamic_cast<WindowsBLEListener*>(
                  createListener(std::make_shared<ProtocolStrova>(), ConnectionType::Ble).get()),
              nullptr);
    // The wording of the log line differs from the class name checked above; the test holds the
    // text as it stands.
    EXPECT_TRUE(log.contains("createListener: creating WindowsMetricListener for Strova"));
    platform::setBluetoothPlatform(nullptr);
}

// One attached two-byte headset: its listener's data channel feeds the connection's receive loop.
struct Attached {
    // The handler is set up before the channel opens, so an answer in the data stream finds it
    // waiting. Bytes that arrive before the loop starts stay in the connection's queue. The
    // callback and the thread keep `this`, so the object must stay in place; its thread member and
    // its own destructor rule out copying and moving.
    Attached(std::shared_ptr<QuorvaneProtocol> protocol, std::uint64_t address,
             std::shared_ptr<platform::BluetoothPlatform> platform)
        : connection(connectionOf(address)), listener(std::move(protocol), std::move(platform)) {
        listener.initializeCommandEventHandler(connection.deviceId);
        opened = listener.openDataChannel(connection.deviceId, connection,
                                          [this](const std::uint8_t* bytes, std::int32_t length) {
                                              Listener::appendReceivedData(connection, bytes, length);
                                          });
        loop = std::thread([this] { listener.runReceiveLoop(connection); });
    }
    // The loop has to be stopped and joined first, since destroying a running std::thread ends the
    // program. It is started even when opening failed, so the join is valid in both cases.
    ~Attached() {
        requestReceiveStop(connection);
        loop.join();
        listener.closeChannels();
    }
    // Declared before the listener and so destroyed after it, because the data callback appends to
    // this connection's queue.
    Connection connection;
    WindowsListener listener;
    bool opened = false;
    std::thread loop;
};

TEST_P(RfcommListenerThroughBackend, EachTwoByteHeadsetsBatteryLevelReachesOnlyItsOwnDevice) {
    ostrelle_test::installLogCapture();
    auto pavik = headset(sim::Family::Pavik, kPavik);
    // This level and the other headset's are exactly representable as float, so the checks below
    // can compare for equality.
    pavik.batteryLevel = 61.5f;
    auto drussel = headset(sim::Family::Drussel, kDrussel);
    drussel.batteryLevel = 23.0f;
    // This headset's answer arrives in two parts, which its receive loop has to put together
    // again.
    drussel.faults.splitResponses = true;
    const auto backend = simulate({pavik, drussel});
    // The recorder is shared by the whole process; calls left from an earlier test would upset the
    // count of two.
    RecordedCallbacks::instance().clear();
    {
        Attached first(std::make_shared<ProtocolPavik>(), kPavik, backend->platform());
        Attached second(std::make_shared<ProtocolDrussel>(), kDrussel, backend->platform());
        ASSERT_TRUE(first.opened);
        ASSERT_TRUE(second.opened);
        // Present and empty: the answer comes back in the data stream.
        EXPECT_EQ(first.listener.sendCommand(ESP32_GET_BATTERY_LEVEL_COMMAND), Bytes{});
        EXPECT_EQ(second.listener.sendCommand(ESP32_GET_BATTERY_LEVEL_COMMAND), Bytes{});
        backend->clock().advance(50ms);  // some frames around the answers

        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (RecordedCallbacks::instance().callsTo("on_battery_level_update").size() < 2 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(first.listener.isStreaming());
    }
    // Read after the inner scope has ended, when both receive loops have been joined and can add
    // no further calls.
    const auto calls = RecordedCallbacks::instance().callsTo("on_battery_level_update");
    ASSERT_EQ(calls.size(), 2u);
    // The two headsets answer in no fixed order, so each call is matched by its device id.
    for (const auto& call : calls) {
        if (call.deviceId == formatBluetoothAddress(kPavik)) {
            EXPECT_EQ(call.batteryLevel, 61.5f);
        } else {
            EXPECT_EQ(call.deviceId, formatBluetoothAddress(kDrussel));
            EXPECT_EQ(call.batteryLevel, 23.0f);
        }
    }
}

TEST_P(RfcommListenerThroughBackend, StreamingFollowsTheDataChannel) {
    ostrelle_test::installLogCapture();
    auto pavik = headset(sim::Family::Pavik, kPavik);
    pavik.faults.closeAfterFrames = 5;
    const auto backend = simulate({pavik});
    WindowsListener listener(std::make_shared<ProtocolPavik>(), backend->platform());
    Connection connection = connectionOf(kPavik);
    // Atomic because the data callback runs on another thread than this test.
    std::atomic<int> chunks{0};
    ASSERT_TRUE(listener.openDataChannel(connection.deviceId, connection,
                                         [&](const std::uint8_t*, std::int32_t) { ++chunks; }));
    // An open channel alone does not count as streaming: the clock has not moved, so no frame has
    // been sent yet.
    EXPECT_FALSE(listener.isStreaming());
    // The headset must have seen the connection before the clock is advanced, so that the frames
    // due in that time have a channel to go to.
    ASSERT_TRUE(backend->headset(kPavik).waitForDataChannels(1, 10s));
    // At 125 Hz a frame is due every 8 ms, so 100 ms covers twelve of them, well past the fifth.
    backend->clock().advance(100ms);  // more than five frames at 125 Hz: the headset closes after the fifth
    // One deadline covers both waits: first for data to arrive, then for the listener to notice
    // that the headset has closed.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (chunks.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_GT(chunks.load(), 0);
    while (listener.isStreaming() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(listener.isStreaming());
    // Closing still reports success although the other end is already gone.
    EXPECT_TRUE(listener.closeChannels());
}

}  // namespace
}  // namespace ostrelle::test
