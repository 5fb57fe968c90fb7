// The metrics listener over Bluetooth LE against a scripted headset: how each notification form is
// routed (to the waiting command, the data callback, the EEG reassembler or nowhere), what the
// commands wait for and answer, metrics packets reaching the connection's streamers, and a link
// lost mid-session ending the connection as failed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "callback_texts.hpp"
#include "capturing_streamer.hpp"
#include "fake_ble_device.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "ostrelle_test/wait_until.hpp"
#include "protocols/protocol_strova.hpp"
#include "protocols/strova_p2_data_packet.hpp"
#include "records/connection.hpp"
#include "records/connection_table.hpp"
#include "transport/ble_listener.hpp"

namespace ostrelle::test {
namespace {

using namespace std::chrono_literals;
using ostrelle_test::RecordedCallbacks;
using Texts = std::vector<std::string>;

// The same address as in kId, once as the number the fake platform files its headset under and
// once as the text the listener gets. Both must change together: the listener finds the device
// through the text alone, and the row "no device at the address" shows what a text without a
// matching headset gives.
constexpr std::uint64_t kAddress = 0xAABBCCDDEEFF;
constexpr const char* kId = "AA:BB:CC:DD:EE:FF";
const Bytes kGetClock{0x09, 0x9A, 0x03, 0x32};
// These three texts are compared whole with the recorded status lines, so a change of wording in
// the listener has to be made here too.
const std::string kQueuedLine = "RX: command response queued for sendCommand()";
const std::string kUnsolicitedLine = "unsolicited notification discarded (awaiting command response)";
const std::string kAckLine = "ACK received, queued for command response";

// The retry pause of 1 ms keeps the tests with failing service discovery quick. The response wait
// is left to the caller: 20 s where a command must end by its answer or by its release, 30 ms
// where running out of time is what is tested.
platform::PlatformTimings timingsWithResponseWait(std::chrono::milliseconds wait) {
    platform::PlatformTimings timings;
    timings.gattServicesRetryPause = 1ms;
    timings.bleResponseWait = wait;
    return timings;
}

// One EEG chunk: 09 9A, 03 84, AA FC, payload length, index (little-endian), payload.
Bytes eegChunk(std::uint16_t index, const Bytes& payload) {
    // Nine header bytes come before the payload. Index 1 with 60 payload bytes gives 09 9A 03 84
    // AA FC 3C 01 00 and then the payload, 69 bytes in all. The length field is one byte, so a
    // payload has to stay within 255 bytes for the field to be true.
    Bytes chunk;
    chunk.reserve(9 + payload.size());
    for (const int byte : {0x09, 0x9A, 0x03, 0x84, 0xAA, 0xFC}) chunk.push_back(static_cast<std::uint8_t>(byte));
    chunk.push_back(static_cast<std::uint8_t>(payload.size()));
    chunk.push_back(static_cast<std::uint8_t>(index & 0xFF));
    chunk.push_back(static_cast<std::uint8_t>(index >> 8));
    for (const std::uint8_t byte : payload) chunk.push_back(byte);
    return chunk;
}

// Holds one fake headset and one fake platform for the whole test, while open() may replace the
// listener many times. Operations recorded by the headset therefore add up over all listeners of a
// test, and the tests compare counts with that in mind. What a notification causes is read back
// from three places: the log, the recorded callbacks and data_.
class BleListenerTest : public ::testing::Test {
protected:
    // The log capture and the recorded callbacks live outside the fixture, so they are emptied
    // here before a test reads them.
    void SetUp() override {
        log_.clear();
        RecordedCallbacks::instance().clear();
        platform_->addHeadset(kAddress, headset_);
    }
    // The data callback captures the fixture and uses dataMutex_ and data_, which are declared
    // after listener_ and so would be destroyed before it. Dropping the listener here ends it
    // while both still exist. The table is shared by the whole process, so a record left under kId
    // would also be seen by the next test.
    void TearDown() override {
        listener_.reset();
        ConnectionTable::instance().extract(kId);
    }

    // A fresh listener with its command and data channels open, as the connect procedure leaves it.
    void open(std::shared_ptr<FakeBluetoothPlatform> over = nullptr) {
        // The old listener goes before the new one is made, so its subscriptions on the shared
        // headset are removed first and a notification reaches one handler, as the routing test
        // expects of notify().
        listener_.reset();
        listener_ = std::make_unique<WindowsBLEListener>(std::make_shared<ProtocolStrova>(), over ? over : platform_);
        ASSERT_TRUE(listener_->openCommandChannel(connection_));
        ASSERT_TRUE(
            listener_->openDataChannel(kId, connection_, [this](const std::uint8_t* bytes, std::int32_t length) {
                // The callback runs on the thread that delivers the notification, which need not
                // be the test's, so data_ is touched under the lock. The bytes are copied into a
                // value of the test's own.
                std::lock_guard lock(dataMutex_);
                data_.emplace_back(bytes, bytes + length);
            }));
    }
    // Called after the step that sets up a situation, so that the checks see only what the next
    // notification or command records. Opening the channels, for one, logs lines of its own.
    void clearRecords() {
        log_.clear();
        RecordedCallbacks::instance().clear();
        std::lock_guard lock(dataMutex_);
        data_.clear();
    }
    std::vector<Bytes> dataValues() {
        std::lock_guard lock(dataMutex_);
        return data_;
    }
    // Counts the writes since the headset was made, not since the last open(), because headset_
    // outlives the listeners.
    std::size_t writes() const { return headset_->operationsStartingWith("write").size(); }
    // Sends the command on a thread of its own and returns once it has been written.
    std::future<CommandResult> sendInBackground(const Bytes& command) {
        // Read before the thread starts: taken later, the count could already include this
        // command's write, and the wait below would look for a second one that never comes.
        const std::size_t before = writes();
        // The command is captured by value because the thread can still be running when this
        // function has returned. The future comes from std::async, so destroying it blocks until
        // sendCommand returns; a test that leaves early waits for that.
        auto result = std::async(std::launch::async, [this, command] { return listener_->sendCommand(command); });
        EXPECT_TRUE(ostrelle_test::waitUntil([&] { return writes() > before; })) << "the command was not written";
        return result;
    }
    // Returns how many handlers the value was given to. Delivery happens on the calling thread, so
    // its effects can be checked right after the call, without waiting.
    int notify(const Bytes& value) { return headset_->notify(kVendorData, value); }
    Texts traceLines() const {
        Texts texts;
        // Keeps the trace lines that start with the listener's prefix (rfind from position 0
        // matches at the start alone), so lines of other levels or sources do not disturb an exact
        // comparison.
        for (const auto& line : log_.lines())
            if (line.level == LogLevel::TRACE && line.message.rfind("WindowsMetricListener: ", 0) == 0)
                texts.push_back(line.message);
        return texts;
    }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    std::shared_ptr<FakeHeadset> headset_ = std::make_shared<FakeHeadset>(mainModelServices());
    std::shared_ptr<FakeBluetoothPlatform> platform_ =
        std::make_shared<FakeBluetoothPlatform>(timingsWithResponseWait(std::chrono::seconds(20)));
    // Passed to the open calls, but not the record in the connection table. Tests that need
    // streamers or a status in the table insert a record of their own under kId.
    Connection connection_{ConnectionStatus::Connecting, kId, ConnectOptions{}};
    std::unique_ptr<WindowsBLEListener> listener_;
    std::mutex dataMutex_;
    std::vector<Bytes> data_;
};

// ---------------------------------------------------------------------------------------------------
// Notification routing

TEST_F(BleListenerTest, NotificationRouting) {
    // One notification value with its expected effects, sent twice through the same listener:
    // first with nothing awaited, then while get-clock waits.
    struct Row {
        std::string name;
        Bytes value;
        // With no command awaited:
        Texts idleLines;
        bool idleToData;
        // While get-clock (32) is awaited:
        Texts awaitedLines;
        bool awaitedAnswer;  // the value is the command's answer
        bool awaitedToData;
        std::string trace;  // in both cases
    };
    const std::string unrecognised09 = "WindowsMetricListener: unrecognised notification byte 0x09, discarding";
    // Small differences decide the route. A vendor message of three bytes has no command byte to
    // compare, so it answers whatever is awaited. 09 9A 03 93 without a flag byte is no
    // calibration report and is treated as a command response. The sixth byte, FC or FD, separates
    // an EEG chunk from an ordinary response. Sensor quality reaches the data callback only when
    // nothing is awaited, raw data in both cases.
    const std::vector<Row> rows = {
        {"empty", {}, {}, false, {}, false, false, ""},
        {"acknowledgement", {0xFF, 0x04, 0x01, 0x32, 0x00}, {}, false, {kAckLine}, true, false, ""},
        {"acknowledgement of three bytes", {0xFF, 0x04, 0x01}, {}, false, {kAckLine}, true, false, ""},
        {"acknowledgement 81", {0xFF, 0x04, 0x01, 0x81, 0x00}, {}, false, {}, false, false, ""},
        {"sensor quality", {0x09, 0x9A, 0x03, 0xE1, 0x01, 0x02}, {}, true, {}, false, false, ""},
        {"EEG chunk", eegChunk(0, {1, 2, 3, 4}), {}, false, {}, false, false, ""},
        {"EEG chunk header alone", {0x09, 0x9A, 0x03, 0x84, 0xAA, 0xFC}, {}, false, {}, false, false, ""},
        {"calibration available",
         {0x09, 0x9A, 0x03, 0x93, 0x01},
         {"calibration profile available"},
         false,
         {"calibration profile available"},
         false,
         false,
         ""},
        {"calibration unavailable",
         {0x09, 0x9A, 0x03, 0x93, 0x00, 0x00},
         {"calibration profile unavailable"},
         false,
         {"calibration profile unavailable"},
         false,
         false,
         ""},
        {"calibration byte without its flag",
         {0x09, 0x9A, 0x03, 0x93},
         {kQueuedLine},
         false,
         {kUnsolicitedLine},
         false,
         false,
         ""},
        {"vendor message of three bytes", {0x09, 0x9A, 0x03}, {kQueuedLine}, false, {kQueuedLine}, true, false, ""},
        {"answer of another command",
         {0x09, 0x9A, 0x03, 0x49, 0x00, 0x00, 0x00, 0x00},
         {kQueuedLine},
         false,
         {kUnsolicitedLine},
         false,
         false,
         ""},
        {"answer of the awaited command",
         {0x09, 0x9A, 0x03, 0x32, 0x07},
         {kQueuedLine},
         false,
         {kQueuedLine},
         true,
         false,
         ""},
        {"EEG-like prefix that is no chunk",
         {0x09, 0x9A, 0x03, 0x84, 0xAA, 0xFD},
         {kQueuedLine},
         false,
         {kUnsolicitedLine},
         false,
         false,
         ""},
        {"raw data", {0xAA, 0x01, 0x02}, {}, true, {}, false, true, ""},
        {"raw data of one byte", {0xAA}, {}, true, {}, false, true, ""},
        {"two vendor bytes", {0x09, 0x9A}, {}, false, {}, false, false, unrecognised09},
        {"another vendor group", {0x09, 0x9A, 0x04, 0x32}, {}, false, {}, false, false, unrecognised09},
        {"other first byte",
         {0x05, 0x01, 0x02, 0x03},
         {},
         false,
         {},
         false,
         false,
         "WindowsMetricListener: unrecognised notification byte 0x05, discarding"},
        {"acknowledgement of another group",
         {0xFF, 0x04, 0x02, 0x32},
         {},
         false,
         {},
         false,
         false,
         "WindowsMetricListener: unrecognised notification byte 0xff, discarding"},
    };
    // Ends the waiting command in rows whose value is no answer; without it they would sit out the
    // 20 s wait. Its last byte, EE, differs from the 07 of the row that does answer get-clock, so
    // the result tells which of the two values was taken.
    const Bytes terminator{0x09, 0x9A, 0x03, 0x32, 0xEE};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh listener for each row, so that neither the streaming state set by a raw value
        // nor a queued response carries over from the row before.
        open();
        const Texts trace = row.trace.empty() ? Texts{} : Texts{row.trace};
        // A first byte of AA is what turns streaming on; every other row must leave it off.
        const bool raw = !row.value.empty() && row.value[0] == 0xAA;

        clearRecords();
        ASSERT_EQ(notify(row.value), 1);
        EXPECT_EQ(statusTexts(), row.idleLines);
        EXPECT_EQ(dataValues(), row.idleToData ? std::vector<Bytes>{row.value} : std::vector<Bytes>{});
        EXPECT_EQ(traceLines(), trace);
        EXPECT_EQ(listener_->isStreaming(), raw);

        // The first pass may have left its value queued as a response. sendCommand drops it before
        // writing, so rows such as "answer of another command" still end with the terminator and
        // not with that leftover.
        auto answer = sendInBackground(kGetClock);
        // Clearing here loses nothing: the command has been written, and no notification is sent
        // before the next line.
        clearRecords();
        ASSERT_EQ(notify(row.value), 1);
        EXPECT_EQ(statusTexts(), row.awaitedLines);
        EXPECT_EQ(dataValues(), row.awaitedToData ? std::vector<Bytes>{row.value} : std::vector<Bytes>{});
        EXPECT_EQ(traceLines(), trace);
        notify(terminator);
        EXPECT_EQ(answer.get(), row.awaitedAnswer ? row.value : terminator);
    }
}

TEST_F(BleListenerTest, NoStatusLinesBeforeTheDeviceIsKnownAndRawDataWithoutACallback) {
    listener_ = std::make_unique<WindowsBLEListener>(std::make_shared<ProtocolStrova>(), platform_);
    EXPECT_TRUE(log_.contains("WindowsMetricListener: constructor executed"));
    // Notifications handed over directly, before any channel is open.
    listener_->handleMetricNotification({0x09, 0x9A, 0x03, 0x93, 0x01});
    listener_->handleMetricNotification({0x09, 0x9A, 0x03, 0x32, 0x00});
    EXPECT_TRUE(statusTexts().empty());
    // With no data callback registered the value is not passed on, yet it still marks the listener
    // as streaming.
    listener_->handleMetricNotification({0xAA, 0x00});
    EXPECT_TRUE(listener_->isStreaming());
}

// ---------------------------------------------------------------------------------------------------
// Commands

TEST_F(BleListenerTest, SessionCommandsAreAnsweredByTheirWrite) {
    open();
    // The answer is built from the command once its write succeeds: the first four bytes, then F1.
    // 09 9A 03 35 04 gives 09 9A 03 35 F1, so the argument 04 does not come back.
    const std::vector<std::pair<Bytes, Bytes>> rows = {
        {{0x09, 0x9A, 0x03, 0x35, 0x04}, {0x09, 0x9A, 0x03, 0x35, 0xF1}},
        {{0x09, 0x9A, 0x03, 0x36, 0xFF}, {0x09, 0x9A, 0x03, 0x36, 0xF1}},
    };
    for (const auto& [command, answer] : rows) {
        clearRecords();
        EXPECT_EQ(listener_->sendCommand(command), answer);  // with nothing from the headset
        EXPECT_EQ(headset_->operationsStartingWith("write").back(), "write 0x0021 " + hexText(command));
        // Nothing is awaited any more: sensor quality goes to the data callback again.
        notify({0x09, 0x9A, 0x03, 0xE1, 0x05});
        EXPECT_EQ(dataValues(), (std::vector<Bytes>{{0x09, 0x9A, 0x03, 0xE1, 0x05}}));
    }

    // A session command the headset does not acknowledge is no answer.
    headset_->scriptWrites(kVendorCommand, {answers(platform::GattStatus::ProtocolError)});
    clearRecords();
    EXPECT_EQ(listener_->sendCommand(rows[0].first), std::nullopt);
    EXPECT_TRUE(log_.contains("WindowsMetricListener: sendCommand — write characteristic failed"));
    // A failed write must also end the awaiting state. If it did not, this sensor quality value
    // would be dropped instead of reaching the data callback.
    notify({0x09, 0x9A, 0x03, 0xE1, 0x06});
    EXPECT_EQ(dataValues(), (std::vector<Bytes>{{0x09, 0x9A, 0x03, 0xE1, 0x06}}));
}

TEST_F(BleListenerTest, UnsolicitedAnswerIsDiscardedWhileAnotherIsAwaited) {
    open();
    clearRecords();
    auto answer = sendInBackground(kGetClock);
    // The fourth byte names the command: 49 does not match the awaited 32, so this value is
    // discarded and the command goes on waiting for the next one.
    notify({0x09, 0x9A, 0x03, 0x49, 0x00, 0x00, 0x00, 0x00});
    notify({0x09, 0x9A, 0x03, 0x32, 0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(answer.get(), (Bytes{0x09, 0x9A, 0x03, 0x32, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(statusTexts(), (Texts{kUnsolicitedLine, kQueuedLine}));
}

TEST_F(BleListenerTest, StaleAnswerIsClearedBeforeTheNextWrite) {
    open();
    clearRecords();
    const Bytes stale{0x09, 0x9A, 0x03, 0x32, 0xAA};
    const Bytes fresh{0x09, 0x9A, 0x03, 0x32, 0xBB};
    notify(stale);  // nothing awaited: queued all the same
    EXPECT_EQ(statusTexts(), Texts{kQueuedLine});
    // sendInBackground returns after the write, and the queue is cleared before it, so the fresh
    // answer cannot be swept away with the stale one. The last bytes, AA and BB, show which was
    // returned.
    auto answer = sendInBackground(kGetClock);
    notify(fresh);
    EXPECT_EQ(answer.get(), fresh);
}

TEST_F(BleListenerTest, CommandTimesOutWithoutAnAnswer) {
    auto quick = std::make_shared<FakeBluetoothPlatform>(timingsWithResponseWait(30ms));
    // The same headset on a second platform, so writes() and notify() still refer to the device
    // this listener uses.
    quick->addHeadset(kAddress, headset_);
    open(quick);
    log_.clear();
    EXPECT_EQ(listener_->sendCommand(kGetClock), std::nullopt);
    EXPECT_TRUE(log_.contains("WindowsMetricListener: sendCommand timed out waiting for response"));
    // One write in all: a command that times out is not sent again.
    EXPECT_EQ(writes(), 1u);
    // The late answer does not reach the next command.
    notify({0x09, 0x9A, 0x03, 0x32, 0x01});
    EXPECT_EQ(listener_->sendCommand(kGetClock), std::nullopt);
    // And nothing is awaited after the time-out.
    clearRecords();
    notify({0x09, 0x9A, 0x03, 0xE1, 0x07});
    EXPECT_EQ(dataValues().size(), 1u);
}

TEST_F(BleListenerTest, CommandsNeedOpenChannels) {
    const std::string notConnected = "WindowsMetricListener: sendCommand called but not connected";
    listener_ = std::make_unique<WindowsBLEListener>(std::make_shared<ProtocolStrova>(), platform_);
    EXPECT_EQ(listener_->sendCommand(kGetClock), std::nullopt);
    EXPECT_EQ(log_.count(notConnected), 1u);

    // open() does not clear the log, so the count of refused commands goes on from 1 to 2.
    open();
    EXPECT_TRUE(listener_->closeChannels());
    EXPECT_EQ(listener_->sendCommand(kGetClock), std::nullopt);
    EXPECT_EQ(log_.count(notConnected), 2u);
    // Both commands were refused before anything reached the headset.
    EXPECT_EQ(writes(), 0u);
}

TEST_F(BleListenerTest, ClosingTheChannelsReleasesAWaitingCommand) {
    open();
    auto answer = sendInBackground(kGetClock);
    log_.clear();
    // The response wait is 20 s, so the command has to be ended by the close itself. The two log
    // checks below tell that ending from a time-out.
    EXPECT_TRUE(listener_->closeChannels());
    EXPECT_EQ(answer.get(), std::nullopt);
    EXPECT_TRUE(log_.contains("WindowsMetricListener: sendCommand ended without a response, the channels were closed"));
    EXPECT_FALSE(log_.contains("WindowsMetricListener: sendCommand timed out waiting for response"));
}

TEST_F(BleListenerTest, CommandsAreSentOneAtATime) {
    open();
    auto first = sendInBackground(kGetClock);
    const Bytes getSession{0x09, 0x9A, 0x03, 0x49};
    // sendInBackground would not do here: it waits for the write, which cannot happen until the
    // first command has its answer.
    auto second = std::async(std::launch::async, [&] { return listener_->sendCommand(getSession); });
    // Gives the second thread time to reach sendCommand. If it is slower than this, the count is
    // still 1, so the pause can make the check weaker but cannot make it fail wrongly.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(writes(), 1u) << "the second command was written while the first awaited its answer";
    notify({0x09, 0x9A, 0x03, 0x32, 0x01});
    EXPECT_EQ(first.get(), (Bytes{0x09, 0x9A, 0x03, 0x32, 0x01}));
    // The second answer may be sent only after the second write. Sent earlier, it would be cleared
    // as stale and the command would wait out its 20 s.
    ASSERT_TRUE(ostrelle_test::waitUntil([&] { return writes() == 2; }));
    notify({0x09, 0x9A, 0x03, 0x49, 0x02});
    EXPECT_EQ(second.get(), (Bytes{0x09, 0x9A, 0x03, 0x49, 0x02}));
}

// ---------------------------------------------------------------------------------------------------
// Channels

TEST_F(BleListenerTest, FailedCommandChannel) {
    struct Row {
        std::string name;
        std::string id;
        std::function<void(FakeHeadset&, FakeBluetoothPlatform&)> script;
        std::string line;
    };
    // Each row stops the opening at a different point and names the line logged there. Errors
    // thrown by the platform are reported with their code in hexadecimal, while an address that
    // cannot be parsed comes out as an ordinary exception with its message.
    const std::vector<Row> rows = {
        {"no device at the address", "11:22:33:44:55:66", [](FakeHeadset&, FakeBluetoothPlatform&) {},
         "WindowsMetricListener: connectToDeviceById failed"},
        {"no services", kId,
         [](FakeHeadset& h, FakeBluetoothPlatform&) {
             // Two failures are scripted so that the retry after the first one fails as well.
             h.scriptServices({answers(platform::GattStatus::Unreachable), answers(platform::GattStatus::Unreachable)});
         },
         "WindowsMetricListener: setupGattServices failed"},
        {"device lookup error", kId,
         [](FakeHeadset&, FakeBluetoothPlatform& p) { p.failOpen(platform::error_code::kFailure); },
         "WindowsMetricListener: openCommandChannel WinRT error: 0x80004005"},
        {"pairing state error", kId,
         [](FakeHeadset& h, FakeBluetoothPlatform&) {
             h.failPairingStateRead(platform::error_code::kDeviceNotConnected);
         },
         "WindowsMetricListener: openCommandChannel WinRT error: 0x8007048f"},
        {"not an address", "GG:BB:CC:DD:EE:FF", [](FakeHeadset&, FakeBluetoothPlatform&) {},
         "WindowsMetricListener: openCommandChannel exception: invalid stoi argument"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // New fakes for each row keep one row's scripted failure out of the next. The headset
        // stands at kAddress in every row; only the id in the connection varies.
        auto device = std::make_shared<FakeHeadset>(mainModelServices());
        auto scripted = std::make_shared<FakeBluetoothPlatform>(timingsWithResponseWait(std::chrono::seconds(20)));
        scripted->addHeadset(kAddress, device);
        row.script(*device, *scripted);
        Connection other(ConnectionStatus::Connecting, row.id, ConnectOptions{});
        WindowsBLEListener failing(std::make_shared<ProtocolStrova>(), scripted);
        log_.clear();
        EXPECT_FALSE(failing.openCommandChannel(other));
        EXPECT_TRUE(log_.contains(row.line));
        EXPECT_FALSE(log_.contains("WindowsMetricListener: connection established and notify subscribed"));
        // A failed opening leaves the listener unconnected, so the data channel and commands are
        // refused too.
        EXPECT_FALSE(failing.openDataChannel(row.id, other, [](const std::uint8_t*, std::int32_t) {}));
        EXPECT_TRUE(log_.contains("WindowsMetricListener: openDataChannel called but not connected"));
        EXPECT_EQ(failing.sendCommand(kGetClock), std::nullopt);
    }
}

TEST_F(BleListenerTest, ClosingAndDestroyingRemoveTheRegistrations) {
    open();
    EXPECT_TRUE(log_.contains("WindowsMetricListener: connection established and notify subscribed"));
    EXPECT_TRUE(log_.contains("WindowsMetricListener: data channel ready (EEG callback registered)"));
    // Kept to compare after the close: the description of the characteristics must outlast the
    // device it was read from.
    const std::string characteristics = listener_->getCharacteristicsJson();
    EXPECT_NE(characteristics, "[]");
    notify({0xAA, 0x01});
    ASSERT_TRUE(listener_->isStreaming());

    EXPECT_TRUE(listener_->closeChannels());
    EXPECT_FALSE(listener_->isStreaming());
    EXPECT_EQ(headset_->subscriptionCount(), 0u);
    EXPECT_EQ(headset_->openDevices(), 0u);
    EXPECT_EQ(listener_->getCharacteristicsJson(), characteristics);
    EXPECT_FALSE(listener_->closeChannels());  // nothing left to disconnect

    // Open again, then destroy without closing.
    open();
    // Three subscriptions per opening. The headset numbers them on across openings, so the second
    // one holds #4 to #6.
    EXPECT_EQ(headset_->subscriptionCount(), 3u);
    listener_.reset();
    EXPECT_TRUE(log_.contains("WindowsMetricListener: destructor called"));
    EXPECT_EQ(headset_->subscriptionCount(), 0u);
    EXPECT_EQ(headset_->openDevices(), 0u);
    const Texts ops = headset_->operations();
    // Searches from the end for the last "close", as the first closeChannels recorded one too. In
    // a reverse iterator, one step further is the operation just before it, which must be the
    // removal of the newest subscription: the device is closed after its handlers are gone.
    const auto close = std::find(ops.rbegin(), ops.rend(), "close");
    ASSERT_NE(close, ops.rend());
    EXPECT_EQ(*(close + 1), "unsubscribe #6");
}

// ---------------------------------------------------------------------------------------------------
// Metrics packets

TEST_F(BleListenerTest, EegChunksBecomeAPacketForTheConnectionsStreamers) {
    ConnectionTable& table = ConnectionTable::instance();
    ASSERT_TRUE(table.insert(std::make_unique<Connection>(ConnectionStatus::Connected, kId, ConnectOptions{})));
    auto streamer = std::make_shared<CapturingStreamer>();
    ASSERT_TRUE(table.appendStreamer(kId, streamer));
    open();

    std::array<std::uint8_t, 128> frame{};
    // Since 3 is odd, the 128 values are all different even though they wrap at 256 (index 84
    // gives 253, index 85 gives 0). Swapped, repeated or missing parts therefore change the frame.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 3 + 1);
    const auto part = [&](std::size_t from, std::size_t to) { return Bytes(frame.begin() + from, frame.begin() + to); };
    // 60 + 60 + 8 bytes make up the 128 of one frame, so the packet is due with the third chunk
    // and not before.
    const std::vector<Bytes> chunks = {eegChunk(0, part(0, 60)), eegChunk(1, part(60, 120)),
                                       eegChunk(2, part(120, 128))};

    std::thread::id platformThread;
    // A thread of its own makes the delivering thread distinguishable from the test's. The join
    // ensures that both the id and the packets are complete before they are read.
    std::thread([&] {
        platformThread = std::this_thread::get_id();
        for (const Bytes& chunk : chunks) notify(chunk);
    }).join();
    const auto packets = streamer->packets();
    ASSERT_EQ(packets.size(), 1u);
    const auto* metrics = dynamic_cast<const ProtocolStrovaP2DataPacket*>(packets[0].first.get());
    ASSERT_NE(metrics, nullptr);
    EXPECT_EQ(metrics->frameBytes(), frame);
    EXPECT_EQ(packets[0].second, platformThread);  // delivered on the notification thread
    EXPECT_TRUE(statusTexts().empty());

    // Once the record is gone a completed frame goes nowhere.
    auto record = table.extract(kId);
    for (const Bytes& chunk : chunks) notify(chunk);
    EXPECT_EQ(streamer->packets().size(), 1u);
}

// ---------------------------------------------------------------------------------------------------
// Link lost

TEST_F(BleListenerTest, LinkLostEndsTheConnectionAsFailed) {
    const std::string lostLine = "WindowsMetricListener: the Bluetooth LE link was lost";
    struct Row {
        std::optional<ConnectionStatus> status;  // none: no record
        bool ends;
    };
    // Only a connection still in progress is turned to Failed. One that is already stopped, failed
    // or disconnected keeps its status and nothing is reported, though the link's end still
    // releases the waiting command.
    const std::vector<Row> rows = {
        {ConnectionStatus::Connecting, true},
        {ConnectionStatus::Connected, true},
        {ConnectionStatus::Recording, true},
        {ConnectionStatus::Stopped, false},
        {ConnectionStatus::Failed, false},
        {ConnectionStatus::Disconnected, false},
        {std::nullopt, false},
    };
    ConnectionTable& table = ConnectionTable::instance();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status ? std::string(connectionStatusText(*row.status)) : "no record");
        // Removes the record of the row before, so that the insert below succeeds and the last row
        // really has none.
        table.extract(kId);
        if (row.status) {
            ASSERT_TRUE(table.insert(std::make_unique<Connection>(*row.status, kId, ConnectOptions{})));
        }
        open();
        auto waiting = sendInBackground(kGetClock);
        clearRecords();
        // The loss is reported from another thread, as a platform would do it. Joining it lets the
        // checks below read status and reports without waiting.
        std::thread([&] { EXPECT_TRUE(headset_->fireLinkLost()); }).join();

        EXPECT_EQ(waiting.get(), std::nullopt);  // released at once, not after its wait
        EXPECT_TRUE(log_.contains(lostLine));
        EXPECT_TRUE(
            log_.contains("WindowsMetricListener: sendCommand ended without a response, the channels were closed"));
        // For a row that does not end, the status must stay as it was. The fallback value serves
        // the row without a record, where it is not compared.
        const ConnectionStatus expected =
            row.ends ? ConnectionStatus::Failed : row.status.value_or(ConnectionStatus::Failed);
        if (row.status) {
            EXPECT_EQ(table.statusOf(kId), expected);
        }
        EXPECT_EQ(statusTexts(), row.ends ? Texts{"connection lost"} : Texts{});
        EXPECT_EQ(notificationTexts(),
                  row.ends ? Texts{"error: Unexpected error, please detach and try again"} : Texts{});

        // The listener is no longer connected; closing still releases the device.
        EXPECT_EQ(listener_->sendCommand(kGetClock), std::nullopt);
        EXPECT_TRUE(log_.contains("WindowsMetricListener: sendCommand called but not connected"));
        // Returns true here, unlike a second close after a normal one: losing the link ended the
        // session, but the device was still held open until this call.
        EXPECT_TRUE(listener_->closeChannels());
        EXPECT_EQ(headset_->openDevices(), 0u);
    }
}

}  // namespace
}  // namespace ostrelle::test
