// The connect procedure against simulated headsets: what the page is told (device status lines and
// notifications), the log lines that matter and the commands the headset received, in order; the
// checks' warnings, the failures, battery polling and a detach while connecting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>
#include <atomic>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "callback_texts.hpp"
#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "ostrelle_test/wait_until.hpp"
#include "platform/sim_bluetooth_platform.hpp"
#include "protocols/protocol_drussel.hpp"
#include "protocols/protocol_pavik.hpp"
#include "protocols/protocol_strova.hpp"
#include "records/connection_table.hpp"
#include "simulated_headset.hpp"
#include "transport/bluetooth_address.hpp"
#include "transport/rfcomm_listener.hpp"

namespace ostrelle::test {
namespace {

using namespace std::chrono_literals;
using ostrelle_test::RecordedCallbacks;
using Texts = std::vector<std::string>;
// Bluetooth addresses as 48-bit numbers, one for each family. The fixture turns them into the text
// ids used by the connection table.
constexpr std::uint64_t kStrova = 0x020E57000011;
constexpr std::uint64_t kPavik = 0x020E57000012;
constexpr std::uint64_t kDrussel = 0x020E57000013;

using ostrelle_test::waitUntil;

// Cuts the pauses to a millisecond or so but leaves two seconds for a command's answer, so that a
// slow machine does not turn an answered command into a timeout. Tests in which answers are
// withheld on purpose set a shorter wait themselves.
platform::PlatformTimings scenarioTimings() {
    platform::PlatformTimings timings;
    timings.commandResponseWait = 2s;
    timings.commandPollPause = 1ms;
    timings.readerWait = 20ms;
    timings.channelRetryPause = 0ms;
    timings.closeChannelsPause = 0ms;
    timings.streamingPollPause = 1ms;
    timings.startCommandPause = 1ms;
    timings.dataChannelSettlePause = 1ms;
    timings.batteryPollPause = 1ms;
    // Twenty pauses of 1 ms make up a polling period, short enough for a test to see a second
    // battery request.
    timings.batteryPollPauses = 20;
    timings.batteryRetryPause = 1ms;
    return timings;
}

std::shared_ptr<QuorvaneProtocol> protocolOf(sim::Family family) {
    switch (family) {
        case sim::Family::Strova: return std::make_shared<ProtocolStrova>();
        case sim::Family::Pavik: return std::make_shared<ProtocolPavik>();
        case sim::Family::Drussel: return std::make_shared<ProtocolDrussel>();
    }
    // Reached only for a value outside the enum, as each listed family returns above.
    return nullptr;
}

// The command ids a headset received, in order: "031E" for a vendor command, "0005" for the firmware
// query, "F705" for a two-byte command.
Texts commandIds(const sim::Headset& headset) {
    Texts ids;
    for (const auto& record : headset.commandLog()) {
        const auto& bytes = record.bytes;
        // The F7 form must be tested first: an update-clock command is F7 01 plus six bytes, eight
        // in all, and would otherwise pass the size test below and be read as a vendor command.
        if (!bytes.empty() && bytes[0] == 0xF7 && bytes.size() >= 2) {
            ids.push_back(fmt::format("F7{:02X}", bytes[1]));
        } else if (bytes.size() >= 8) {
            // Bytes 6 and 7 hold the command id of a GAIA frame: FF 04 00 01 09 9A 03 1E FF gives
            // "031E". Records that fit neither form are left out of the list.
            ids.push_back(fmt::format("{:02X}{:02X}", bytes[6], bytes[7]));
        }
    }
    return ids;
}

// One headset, its record in the connections table and a listener, with the simulator's clock
// running at about twice real time so frames flow.
class ConnectScenario : public ::testing::Test {
protected:
    // The recorder and the log capture are shared by all tests in the process, so what earlier
    // ones left has to go. Tests that run several connections call this again between them.
    void SetUp() override {
        RecordedCallbacks::instance().clear();
        log_.clear();
    }
    // The order matters: init uses the connection and the listener, so it must have ended before
    // the connection leaves the table. The clock thread is joined next, and the simulator goes
    // last, after the listener and platform that talk to it. A second call finds nothing left to
    // stop, which lets tests call this in their loops.
    void TearDown() override {
        stopAndJoin();
        ConnectionTable::instance().extract(deviceId_).reset();
        ticking_ = false;
        if (ticker_.joinable()) ticker_.join();
        listener_.reset();
        platform_.reset();
        simulator_.reset();
    }

    // Builds the scene from the headset upwards: the simulator runs before the platform is
    // created, and the connection is in the table before init is given a reference to it. Returns
    // while the connect procedure is still running, so a test has to wait for a status line or for
    // the end.
    void start(sim::HeadsetConfig config, ConnectOptions options = {},
               platform::PlatformTimings timings = scenarioTimings()) {
        family_ = config.family;
        address_ = config.address;
        deviceId_ = formatBluetoothAddress(address_);
        simulator_ = std::make_unique<sim::Simulator>(sim::SimulatorConfig{{config}}, folder_.path().string(), clock_);
        simulator_->start();
        platform_ = std::make_shared<platform::SimBluetoothPlatform>(folder_.path().string(), timings);
        ticker_ = std::thread([this] {
            while (ticking_) {
                // Two simulated milliseconds per real one. The headset's frames depend on this
                // clock moving.
                clock_->advance(2ms);
                std::this_thread::sleep_for(1ms);
            }
        });
        ConnectionTable::instance().insert(
            std::make_unique<Connection>(ConnectionStatus::Connecting, deviceId_, options));
        // The table owns the connection; this pointer only borrows it and is good until the
        // connection is extracted and destroyed.
        connection_ = ConnectionTable::instance().find(deviceId_);
        listener_ = std::make_unique<WindowsListener>(protocolOf(family_), platform_);
        // Set before init starts so that no packet can arrive without a receiver. The test just
        // counts packets, in an atomic because another thread delivers them.
        listener_->setPacketDelivery([this](const std::shared_ptr<Packet>&, Connection&) { ++packets_; });
        // Runs on a thread of its own, because init does not return before the receive loop has
        // ended or connecting has failed. An exception from it is kept in the future.
        procedure_ = std::async(std::launch::async, [this] { listener_->init(*connection_, 0); });
    }

    // Ends the receive loop (or a procedure still connecting) as a detach does, and waits for init.
    void stopAndJoin() {
        // The future is empty when nothing was started or the result was already collected, so a
        // repeated call does nothing.
        if (!procedure_.valid()) return;
        // The request comes before the channels are closed, so the procedure can already see it
        // when its channels go away.
        requestReceiveStop(*connection_);
        listener_->closeChannels();
        if (procedure_.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "the connect procedure did not end after the stop request";
            std::fflush(nullptr);
            // A normal return would hang, since the destructor of a future from std::async waits
            // for its thread. _exit skips the stdio buffers, hence the flush before it.
            _exit(1);  // a thread blocked for good: nothing sensible is left to check
        }
        // Rethrows whatever init threw, so a failure there fails the test, and leaves the future
        // empty.
        procedure_.get();
        // From here on a test may still look at the connection, but no longer at the listener.
        listener_.reset();
    }

    // Looks for a whole line, not a part of one, anywhere in the list, and gives up with false
    // when waitUntil does.
    bool waitForStatus(const std::string& text) {
        return waitUntil([&] {
            const Texts texts = statusTexts();
            return std::find(texts.begin(), texts.end(), text) != texts.end();
        });
    }
    // Waits for init to end by itself (a failure before the receive loop).
    bool waitForEnd() { return procedure_.wait_for(20s) == std::future_status::ready; }

    // The reference belongs to the simulator of the current round and must not be kept across a
    // TearDown.
    sim::Headset& simulated() { return simulator_->headset(address_); }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    ostrelle_test::TempDir folder_;
    // Not replaced by TearDown, so simulated time goes on from where it was when a test starts its
    // next round.
    std::shared_ptr<sim::ManualClock> clock_ = std::make_shared<sim::ManualClock>();
    std::unique_ptr<sim::Simulator> simulator_;
    std::shared_ptr<platform::SimBluetoothPlatform> platform_;
    // TearDown leaves this false. A test that calls start again must set it back to true first, or
    // the new clock thread ends at once and simulated time stands still.
    std::atomic<bool> ticking_{true};
    std::thread ticker_;
    sim::Family family_ = sim::Family::Strova;
    std::uint64_t address_ = 0;
    std::string deviceId_;
    Connection* connection_ = nullptr;
    std::unique_ptr<WindowsListener> listener_;
    std::atomic<int> packets_{0};
    std::future<void> procedure_;
};

// The lines at 0 to 3 are about the channels, 4 to 7 about the two checks and 8 and 9 about the
// firmware. Tests below use these positions, so a line added here shifts them.
const Texts kMainModelChecks{
    "Opening command channel…",         "Command channel open ✓",      "Opening data channel…",   "Data channel open ✓",
    "Checking connected-device count…", "Connected-device count OK ✓", "Checking battery level…", "Battery level OK ✓",
    "Checking firmware version…",       "Firmware check complete ✓"};

// Appends the parts in the order given, so an expected sequence can be the common checks followed
// by the lines of one test.
Texts joined(std::initializer_list<Texts> parts) {
    Texts all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The plain path of a main model with no faults. EEG is reported as off, which is why enable_eeg
// (0360) is sent after get_eeg_mode (0349); get_clock (0332) is followed by update_clock (0331),
// and raw mode (0341) comes last.
TEST_F(ConnectScenario, MainModelRawOverRfcomm) {
    start(headset(sim::Family::Strova, kStrova));
    ASSERT_TRUE(waitForStatus("Device connected"));
    ASSERT_TRUE(waitUntil([&] { return packets_.load() > 50; }));  // frames flow into the receive loop
    EXPECT_EQ(connection_->status.load(), ConnectionStatus::Connected);
    // The whole list is compared, so an extra, missing or reordered line fails as well.
    EXPECT_EQ(statusTexts(),
              joined({kMainModelChecks,
                      {"Sending start commands…", "[CMD] Sending get_eeg_mode…", "[CMD] get_eeg_mode: OK ✓",
                       "[CMD] EEG disabled — sending enable_eeg…", "[CMD] enable_eeg: OK ✓",
                       "[CMD] Sending get_clock / update_clock…", "[CMD] Clock sync complete ✓",
                       "[CMD] Sending enable_raw_mode — this gates EEG data flow…",
                       "[CMD] enable_raw_mode: OK ✓ — EEG data should now flow", "Device connected"}}));
    EXPECT_EQ(commandIds(simulated()), (Texts{"031E", "0314", "0005", "0349", "0360", "0332", "0331", "0341"}));
    EXPECT_EQ(notificationTexts(), (Texts{"info: Attaching to device..."}));
    EXPECT_TRUE(log_.contains("Device is not streaming raw data, proceeding to send start commands"));
    const auto firmware = RecordedCallbacks::instance().callsTo("on_firmware_version_update");
    ASSERT_EQ(firmware.size(), 1u);
    EXPECT_EQ(firmware[0].text, "1.4.2");
    EXPECT_EQ(connection_->firmwareVersion(), "1.4.2");

    stopAndJoin();
    EXPECT_EQ(statusTexts().back(), "disconnected");
    EXPECT_TRUE(log_.contains("Listener thread stopped."));
}

TEST_F(ConnectScenario, MainModelAlreadyStreamingGetsNoStartCommands) {
    auto config = headset(sim::Family::Strova, kStrova);
    config.faults.alreadyStreaming = true;
    // The procedure looks for the headset's frames for the production second (it stops looking at the
    // first one): ten 1 ms looks can pass before a busy or instrumented machine delivers a frame.
    auto timings = scenarioTimings();
    // A default PlatformTimings holds the production value, which replaces the 1 ms pause of the
    // scenario.
    timings.streamingPollPause = platform::PlatformTimings{}.streamingPollPause;
    start(config, {}, timings);
    ASSERT_TRUE(waitForStatus("Device connected"));
    EXPECT_EQ(statusTexts(), joined({kMainModelChecks, {"Device connected"}}));
    // Just the count, battery and firmware queries: finding frames already flowing makes the
    // procedure skip the mode, clock and raw mode commands.
    EXPECT_EQ(commandIds(simulated()), (Texts{"031E", "0314", "0005"}));
    EXPECT_TRUE(log_.contains("Device is already streaming raw data, it is not necessary to send start commands"));
}

// Here the clock update is driven by answers: F701 is sent first, its successful answer makes the
// event handler send F702, and the answer to that becomes the second notification.
TEST_F(ConnectScenario, TwoByteFamiliesPollTheirBatteryAndSetTheirClock) {
    for (const auto kind : {sim::Family::Pavik, sim::Family::Drussel}) {
        SCOPED_TRACE(sim::familyName(kind));
        auto config = headset(kind, kind == sim::Family::Pavik ? kPavik : kDrussel);
        config.batteryLevel = 64.0f;
        start(config);
        ASSERT_TRUE(waitForStatus("Device connected"));
        // The update-clock answer calls for a get-clock, whose answer is shown to the user.
        ASSERT_TRUE(waitUntil([&] { return notificationTexts().size() >= 2; }));
        const Texts notes = notificationTexts();
        EXPECT_EQ(notes[0], "info: Attaching to device...");
        // rfind with position 0 matches only at the very start, so this is a prefix test. The rest
        // of the text is a time that is not fixed here.
        EXPECT_EQ(notes[1].rfind("info: Get clock response: ", 0), 0u) << notes[1];
        ASSERT_TRUE(
            waitUntil([&] { return !RecordedCallbacks::instance().callsTo("on_battery_level_update").empty(); }));
        EXPECT_EQ(RecordedCallbacks::instance().callsTo("on_battery_level_update")[0].batteryLevel, 64.0f);
        // Polling with a shortened period: more battery requests follow.
        ASSERT_TRUE(waitUntil([&] {
            const Texts ids = commandIds(simulated());
            return std::count(ids.begin(), ids.end(), "F705") >= 2;
        }));
        // Both notifications have been seen, so F701 and F702 have been received, as have two
        // F705, and taking the first three is within range.
        const Texts ids = commandIds(simulated());
        // The poller's first battery request and the start commands run on two threads, so either
        // may reach the headset first; the update-clock command always comes before its get-clock.
        const Texts firstThree(ids.begin(), ids.begin() + 3);
        EXPECT_THAT(firstThree, ::testing::UnorderedElementsAre("F705", "F701", "F702"));
        EXPECT_LT(std::find(ids.begin(), ids.end(), "F701"), std::find(ids.begin(), ids.end(), "F702"));
        // These families report no lines for channels or checks, so a successful connection leaves
        // a single line.
        EXPECT_EQ(statusTexts(), (Texts{"Device connected"}));
        EXPECT_TRUE(log_.contains("Battery polling thread started - will poll every 3 minutes"));
        EXPECT_TRUE(waitUntil([&] { return packets_.load() > 10; }));

        stopAndJoin();  // closing the channels stops the poller
        EXPECT_TRUE(log_.contains("Battery polling thread stopped"));
        EXPECT_TRUE(log_.contains("Battery polling thread joined"));
        // Ends this family's round and sets up the next by hand, since the framework does so only
        // once per test. Without the clear in SetUp, the old "Device connected" would satisfy the
        // next wait at once.
        TearDown();
        SetUp();
        ticking_ = true;
    }
}

// The main model's checks warn and go on; no answer passes.
TEST_F(ConnectScenario, MainModelChecksWarnAndGoOn) {
    struct Case {
        const char* what;
        // Changes the healthy headset's configuration before it starts, so each case differs from
        // the normal path in one respect only.
        std::function<void(sim::HeadsetConfig&)> shape;
        Texts checkLines;     // the status lines of the two checks
        Texts notifications;  // before "Attaching to device..."
    };
    const std::string anotherMachine =
        "warning: Your headset is connected to another machine. If you do not see any data, disconnect it there, "
        "detach, and try again.";
    // The battery rows fix the limit: 19 gives the warning and 20 does not. A count answer that
    // arrives but is too short warns like a count of 2, whereas no answer at all is taken as OK.
    const std::vector<Case> cases{
        {"another machine connected",
         [](auto& c) { c.connectedCount = 2; },
         {"Checking connected-device count…", "⚠ Headset is connected to another machine", "Checking battery level…",
          "Battery level OK ✓"},
         {anotherMachine}},
        {"a count answer too short to hold the count",
         [](auto& c) { c.faults.answers[0x031E].truncate = 10; },
         {"Checking connected-device count…", "⚠ Headset is connected to another machine", "Checking battery level…",
          "Battery level OK ✓"},
         {anotherMachine}},
        {"battery at 19",
         [](auto& c) { c.batteryLevel = 19; },
         {"Checking connected-device count…", "Connected-device count OK ✓", "Checking battery level…",
          "⚠ Battery level is low"},
         {"warning: Your headset's battery is low"}},
        {"battery at 20",
         [](auto& c) { c.batteryLevel = 20; },
         {"Checking connected-device count…", "Connected-device count OK ✓", "Checking battery level…",
          "Battery level OK ✓"},
         {}},
        {"no answer to either",
         [](auto& c) {
             // Withholds the answers to the device count and battery commands only, so the later
             // steps still succeed.
             c.faults.withhold.keys = {0x031E, 0x0314};
         },
         {"Checking connected-device count…", "Connected-device count OK ✓", "Checking battery level…",
          "Battery level OK ✓"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto config = headset(sim::Family::Strova, kStrova);
        c.shape(config);
        platform::PlatformTimings timings = scenarioTimings();
        // The last case waits out two unanswered commands, which would take about four seconds
        // with the usual two-second limit.
        timings.commandResponseWait = 200ms;
        start(config, {}, timings);
        ASSERT_TRUE(waitForStatus("Device connected"));
        const Texts texts = statusTexts();
        // Skips the four channel lines and takes the two lines of each check. The range exists
        // because "Device connected" comes after all of them.
        EXPECT_EQ(Texts(texts.begin() + 4, texts.begin() + 8), c.checkLines);
        Texts expectedNotes = c.notifications;
        // Check warnings come first, as the attach message is sent once the checks are over.
        expectedNotes.push_back("info: Attaching to device...");
        EXPECT_EQ(notificationTexts(), expectedNotes);
        // A warning must not change the outcome: the connection still counts as connected.
        EXPECT_EQ(connection_->status.load(), ConnectionStatus::Connected);
        TearDown();
        SetUp();
        ticking_ = true;
    }
}

// A channel that cannot be opened ends the procedure as failed, before any receive loop.
TEST_F(ConnectScenario, ChannelsThatCannotBeOpenedFailTheConnection) {
    struct Case {
        const char* what;
        sim::Family family;
        std::set<int> refused;
        Texts statusLines;
        const char* logLine;
    };
    // Refusing channels 1 to 30, the full RFCOMM range, means the command channel cannot open
    // whichever number is tried.
    std::set<int> everyCommandChannel;
    for (int channel = 1; channel <= 30; ++channel) everyCommandChannel.insert(channel);
    const std::vector<Case> cases{
        {"main model, command channel",
         sim::Family::Strova,
         everyCommandChannel,
         {"Opening command channel…", "connection failed"},
         "Command channel connection could not be established"},
        {"main model, data channel",
         sim::Family::Strova,
         {25},
         {"Opening command channel…", "Command channel open ✓", "Opening data channel…", "connection failed"},
         "Raw data channel connection could not be established"},
        {"Drussel, data channel",
         sim::Family::Drussel,
         {6, 5, 1},
         {"connection failed"},
         "Raw data channel connection could not be established"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto config = headset(c.family, c.family == sim::Family::Strova ? kStrova : kDrussel);
        config.faults.refusedChannels = c.refused;
        start(config);
        // Waits for init to return on its own rather than for a line, so no stop request has a
        // part in the result and the texts are final when they are compared.
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(connection_->status.load(), ConnectionStatus::Failed);
        EXPECT_EQ(statusTexts(), c.statusLines);
        EXPECT_EQ(notificationTexts(), (Texts{"error: Unexpected error, please detach and try again"}));
        EXPECT_TRUE(log_.contains(c.logLine));
        // A failed connection must not leave the battery poller running, nor reach the receive
        // loop, whose closing log line is looked for next.
        EXPECT_FALSE(listener_->isBatteryPolling());
        EXPECT_FALSE(log_.contains("Listener thread stopped."));
        TearDown();
        SetUp();
        ticking_ = true;
    }
}

TEST_F(ConnectScenario, AHeadsetThatAnswersNothingStillGetsEveryStepAndConnects) {
    auto config = headset(sim::Family::Strova, kStrova);
    config.faults.withhold.all = true;
    platform::PlatformTimings timings = scenarioTimings();
    // Six commands go unanswered and each waits this long, so the limit decides how long the test
    // takes.
    timings.commandResponseWait = 100ms;
    start(config, {}, timings);
    ASSERT_TRUE(waitForStatus("Device connected"));
    EXPECT_EQ(statusTexts(),
              joined({kMainModelChecks,
                      {"Sending start commands…", "[CMD] Sending get_eeg_mode…", "[CMD] get_eeg_mode: TIMEOUT ✗",
                       "[CMD] Sending get_clock / update_clock…", "[CMD] Clock sync failed ✗",
                       "[CMD] Sending enable_raw_mode — this gates EEG data flow…",
                       "[CMD] enable_raw_mode: TIMEOUT ✗ — EEG data will NOT flow", "Device connected"}}));
    // Compared with the normal path, 0360 and 0331 are missing: enable_eeg is sent only when the
    // mode answer says EEG is off, and update_clock only after get_clock was answered.
    EXPECT_EQ(commandIds(simulated()), (Texts{"031E", "0314", "0005", "0349", "0332", "0341"}));
    EXPECT_TRUE(log_.contains("Failed to get firmware version from device"));
    EXPECT_TRUE(
        log_.contains("validateDeviceConnectedCount: device-count command timed out — skipping check, assuming OK"));
    EXPECT_TRUE(log_.contains("validateDeviceBatteryLevel: battery command timed out — skipping check, assuming OK"));
}

TEST_F(ConnectScenario, AFirmwareCheckThatThrowsIsSkippedAndTheProcedureGoesOn) {
    start(headset(sim::Family::Strova, kStrova));
    // The firmware check needs the device's record: without it, it throws.
    auto record = ConnectionTable::instance().extract(deviceId_);
    ASSERT_TRUE(waitForStatus("Device connected"));
    const Texts texts = statusTexts();
    // Guards the reads at 8 and 9 below, which are the two firmware lines after the four channel
    // lines and four check lines.
    ASSERT_GT(texts.size(), 9u);
    EXPECT_EQ(texts[8], "Checking firmware version…");
    EXPECT_EQ(texts[9].rfind("Firmware check skipped: ", 0), 0u) << texts[9];
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Firmware check complete ✓"), 0);
    // Cuts the prefix off the status line and expects the same reason in the log, so the test need
    // not know the wording of the exception.
    EXPECT_TRUE(log_.contains("Exception checking firmware update: " +
                              texts[9].substr(std::string("Firmware check skipped: ").size())));
    // Needed here and not just in TearDown: the extracted record owns the connection and is
    // destroyed when the body ends, while init would still be using it.
    stopAndJoin();
}

// A detach while connecting to a headset that never answers does not wait out every command.
TEST_F(ConnectScenario, AStopWhileConnectingEndsTheProcedure) {
    auto config = headset(sim::Family::Strova, kStrova);
    config.faults.withhold.all = true;
    platform::PlatformTimings timings = scenarioTimings();
    // Far longer than the 60 seconds stopAndJoin allows, so the test can pass only if the stop
    // request interrupts the wait for an answer.
    timings.commandResponseWait = std::chrono::hours(1);
    start(config, {}, timings);
    // Makes sure that the stop arrives in the middle of a command and not before the procedure has
    // sent one.
    ASSERT_TRUE(simulated().waitForCommands(1, 20s));  // the first check waits for its answer
    stopAndJoin();
    EXPECT_EQ(connection_->status.load(), ConnectionStatus::Connecting);  // the detach sets the status
    const Texts texts = statusTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Device connected"), 0);
    EXPECT_TRUE(log_.contains("Stop requested while connecting; ending the connect procedure"));
    // The stop comes during the checks, before the point where "Attaching to device..." would be
    // sent.
    EXPECT_EQ(notificationTexts(), Texts{});
}

// A stop arriving at each step of a main-model or two-byte connection ends init cleanly.
TEST_F(ConnectScenario, AStopAtEachStepEndsInitCleanly) {
    for (const auto kind : {sim::Family::Strova, sim::Family::Pavik}) {
        // A full main-model connection has 20 status lines, ten for the checks and ten from the
        // start commands to "Device connected", so the stops fall after 0 to 19 of them. A
        // two-byte family has one line, which leaves the points before and after it.
        const std::size_t steps = kind == sim::Family::Strova ? 20 : 2;
        for (std::size_t step = 0; step < steps; ++step) {
            SCOPED_TRACE(fmt::format("{} after {} status lines", sim::familyName(kind), step));
            start(headset(kind, kind == sim::Family::Strova ? kStrova : kPavik));
            // The procedure keeps running while this polls, so the stop lands at the given step or
            // a little later. The second condition ends the wait if init returns first.
            ASSERT_TRUE(waitUntil(
                [&] { return statusTexts().size() >= step || procedure_.wait_for(0s) == std::future_status::ready; }));
            stopAndJoin();
            // The listener is released only after init has returned without an exception, so an
            // empty pointer shows that the stop went all the way through.
            EXPECT_FALSE(listener_);
            TearDown();
            SetUp();
            ticking_ = true;
        }
    }
}

}  // namespace
}  // namespace ostrelle::test
