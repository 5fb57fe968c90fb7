// The headset command layer against a listener whose answers the test scripts: the start
// sequences with their "[CMD]" lines, clock payloads in zones with and without daylight saving,
// response fields, acknowledged commands and deleting a stored session.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "callback_texts.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "protocols/protocol_drussel.hpp"
#include "protocols/protocol_pavik.hpp"
#include "protocols/protocol_strova.hpp"
#include "records/connection.hpp"
#include "transport/clock_text.hpp"
#include "transport/command_bytes.hpp"
#include "transport/headset_commands.hpp"
#include "transport/listener.hpp"

namespace ostrelle::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ostrelle_test::RecordedCallbacks;

// Zeroes the three waits that the start sequence and the connection tests would otherwise sit
// through. The battery pauses keep their defaults, so the polling tests set those themselves.
platform::PlatformTimings noPauses() {
    platform::PlatformTimings timings;
    timings.startCommandPause = std::chrono::milliseconds(0);
    timings.streamingPollPause = std::chrono::milliseconds(0);
    timings.dataChannelSettlePause = std::chrono::milliseconds(0);
    return timings;
}

// Answers each command from a script keyed by the command's bytes (a prefix match, so a clock
// update is found by its header); an unscripted command gets no answer. Records what was sent.
class ScriptedListener : public Listener {
public:
    explicit ScriptedListener(std::shared_ptr<QuorvaneProtocol> family, platform::PlatformTimings timings = noPauses())
        : Listener(std::move(family), timings) {}
    // Stops the poll thread while this class's members still exist: the thread calls sendCommand,
    // which uses mutex_, sent and answers, and those are already gone when the base destructor
    // runs.
    ~ScriptedListener() override { stopBatteryPolling(); }

    bool isStreaming() const override { return false; }
    // The channel calls touch no transport and report success, so what varies between tests is the
    // scripted command answers.
    bool closeChannels() override { return true; }
    bool openDataChannel(const std::string&, Connection&, DataCallback) override { return true; }
    bool openCommandChannel(Connection&) override { return true; }
    // Records the command before looking for an answer, so timed-out and throwing commands appear
    // in sent too. The first matching key in map order wins; an empty key would sort first and
    // match every command.
    CommandResult sendCommand(const Bytes& command) override {
        std::lock_guard lock(mutex_);
        sent.push_back(command);
        if (failAll) return std::nullopt;
        for (const auto& [prefix, answer] : answers) {
            // The size test comes first because std::equal walks the whole prefix and would read
            // past the end of a shorter command.
            if (command.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), command.begin())) {
                // A scripted throw takes precedence over bytes. The lock_guard releases the mutex
                // during unwinding, so the listener can be used again after the exception.
                if (answer.throws) throw std::runtime_error("link lost");
                return answer.bytes;
            }
        }
        return std::nullopt;
    }

    // One scripted reaction. A present but empty Bytes{} is an answer, while std::nullopt is
    // silence, the same as having no entry. {std::nullopt, true} throws instead of returning.
    struct Answer {
        CommandResult bytes;
        bool throws = false;
    };
    // Takes the lock so that a test can watch the count while the poll thread is appending.
    // Reading sent directly needs the poller to be stopped first.
    std::size_t sentCount() const {
        std::lock_guard lock(mutex_);
        return sent.size();
    }

    // Read under the lock but filled by tests without it, so the script has to be in place before
    // polling starts.
    std::map<Bytes, Answer> answers;
    std::vector<Bytes> sent;
    // Atomic because a test flips it while the poll thread is inside sendCommand, without holding
    // the mutex.
    std::atomic<bool> failAll{false};

private:
    mutable std::mutex mutex_;
};

// A GAIA answer of the main model to the command whose id is commandId, with data from byte 9.
Bytes gaiaAnswer(std::uint8_t commandId, Bytes data = {}) {
    // Byte 3 counts the result byte at index 8 plus the data: gaiaAnswer(0x49, {0x00}) has 2 there
    // and is ten bytes long, while an answer without data has 1 and is nine bytes long.
    Bytes answer{0xFF, 0x03, 0x00, static_cast<std::uint8_t>(1 + data.size()), 0x09, 0x9A, 0x03, commandId, 0xF1};
    for (const std::uint8_t byte : data) answer.push_back(byte);
    return answer;
}

// The log capture and the recorded callbacks are shared by the whole process, so SetUp empties
// them; connection_ is new for each test because gtest builds a fresh fixture object every time.
class HeadsetCommands : public ::testing::Test {
protected:
    void SetUp() override {
        RecordedCallbacks::instance().clear();
        log_.clear();
    }
    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    // Default options select the raw sequence; the metrics test changes sessionType before sending
    // anything.
    Connection connection_{ConnectionStatus::Connecting, "00:11:22:33:44:55", ConnectOptions{}};
};

TEST_F(HeadsetCommands, RawStartSequenceWhenEveryCommandAnswers) {
    ScriptedListener listener(std::make_shared<ProtocolStrova>());
    // The zero at byte 9 reports EEG as off, which is what makes the sequence send enable_eeg
    // next. With a 1 there that command would be skipped and four commands sent.
    listener.answers = {{GET_EEG_MODE_COMMAND, {gaiaAnswer(0x49, {0x00})}},
                        {ENABLE_EEG_COMMAND, {gaiaAnswer(0x60)}},
                        {GET_CLOCK_COMMAND, {gaiaAnswer(0x32, {0x00, 0x00, 0x00, 0x00, 0x3C, 0x00})}},
                        {UPDATE_CLOCK_HEADER, {gaiaAnswer(0x31, {0x10, 0x0E, 0x00, 0x00, 0xE2, 0xFF})}},
                        {ENABLE_RAW_MODE_COMMAND, {gaiaAnswer(0x41)}}};
    listener.sendStartCommands(connection_);

    ASSERT_EQ(listener.sent.size(), 5u);
    EXPECT_EQ(listener.sent[0], GET_EEG_MODE_COMMAND);
    EXPECT_EQ(listener.sent[1], ENABLE_EEG_COMMAND);
    EXPECT_EQ(listener.sent[2], GET_CLOCK_COMMAND);
    // The six bytes after the eight-byte header depend on the current time and zone, so the header
    // is compared by value and the payload by length: 8 + 6 = 14.
    EXPECT_EQ(Bytes(listener.sent[3].begin(), listener.sent[3].begin() + 8), UPDATE_CLOCK_HEADER);
    EXPECT_EQ(listener.sent[3].size(), 14u);
    EXPECT_EQ(listener.sent[4], ENABLE_RAW_MODE_COMMAND);
    EXPECT_EQ(statusTexts(),
              (std::vector<std::string>{"[CMD] Sending get_eeg_mode…", "[CMD] get_eeg_mode: OK ✓",
                                        "[CMD] EEG disabled — sending enable_eeg…", "[CMD] enable_eeg: OK ✓",
                                        "[CMD] Sending get_clock / update_clock…", "[CMD] Clock sync complete ✓",
                                        "[CMD] Sending enable_raw_mode — this gates EEG data flow…",
                                        "[CMD] enable_raw_mode: OK ✓ — EEG data should now flow"}));
    // The texts come from the scripted answers, not from the real clock. The read has 0 seconds
    // and 0x003C = 60 minutes, giving 01:00. The update has 0x0E10 = 3600 seconds and 0xFFE2 = -30
    // minutes, giving 3600 - 1800 = 1800 seconds, or 00:30.
    EXPECT_TRUE(log_.contains("1970-01-01 01:00:00 (UTC+1)"));
    EXPECT_TRUE(log_.contains("1970-01-01 00:30:00 (UTC-0:30)"));
    EXPECT_EQ(connection_.status.load(), ConnectionStatus::Connecting);  // init decides the status
}

TEST_F(HeadsetCommands, RawStartSequenceGoesOnThroughSilenceAndSaysWhatFailed) {
    struct Case {
        const char* what;
        std::map<Bytes, ScriptedListener::Answer> answers;
        std::vector<std::string> expectedLines;
        bool enableEegSent;
    };
    // No case scripts an answer to enable_raw_mode, so each list ends with its timeout line.
    // enable_eeg is sent when the mode was answered and is not on; silence about the mode skips
    // it. Clock sync needs both the read and the update answered, so a read alone still fails.
    const std::vector<Case> cases{
        {"EEG already on",
         {{GET_EEG_MODE_COMMAND, {gaiaAnswer(0x49, {0x01})}}},
         {"[CMD] Sending get_eeg_mode…", "[CMD] get_eeg_mode: OK ✓", "[CMD] EEG already enabled — skipping enable_eeg",
          "[CMD] Sending get_clock / update_clock…", "[CMD] Clock sync failed ✗",
          "[CMD] Sending enable_raw_mode — this gates EEG data flow…",
          "[CMD] enable_raw_mode: TIMEOUT ✗ — EEG data will NOT flow"},
         false},
        {"an EEG-mode answer too short for its flag counts as off",
         {{GET_EEG_MODE_COMMAND, {gaiaAnswer(0x49)}}},
         {"[CMD] Sending get_eeg_mode…", "[CMD] get_eeg_mode: OK ✓", "[CMD] EEG disabled — sending enable_eeg…",
          "[CMD] enable_eeg: TIMEOUT ✗", "[CMD] Sending get_clock / update_clock…", "[CMD] Clock sync failed ✗",
          "[CMD] Sending enable_raw_mode — this gates EEG data flow…",
          "[CMD] enable_raw_mode: TIMEOUT ✗ — EEG data will NOT flow"},
         true},
        {"nothing answers",
         {},
         {"[CMD] Sending get_eeg_mode…", "[CMD] get_eeg_mode: TIMEOUT ✗", "[CMD] Sending get_clock / update_clock…",
          "[CMD] Clock sync failed ✗", "[CMD] Sending enable_raw_mode — this gates EEG data flow…",
          "[CMD] enable_raw_mode: TIMEOUT ✗ — EEG data will NOT flow"},
         false},
        {"the clock is read but the update is not answered",
         {{GET_CLOCK_COMMAND, {gaiaAnswer(0x32, Bytes(6))}}},
         {"[CMD] Sending get_eeg_mode…", "[CMD] get_eeg_mode: TIMEOUT ✗", "[CMD] Sending get_clock / update_clock…",
          "[CMD] Clock sync failed ✗", "[CMD] Sending enable_raw_mode — this gates EEG data flow…",
          "[CMD] enable_raw_mode: TIMEOUT ✗ — EEG data will NOT flow"},
         false},
    };
    for (const auto& c : cases) {
        // statusTexts covers everything recorded since the last clear, so without this the lines
        // of earlier cases would be compared too.
        RecordedCallbacks::instance().clear();
        ScriptedListener listener(std::make_shared<ProtocolStrova>());
        listener.answers = c.answers;
        listener.sendStartCommands(connection_);
        EXPECT_EQ(statusTexts(), c.expectedLines) << c.what;
        EXPECT_EQ(std::count(listener.sent.begin(), listener.sent.end(), ENABLE_EEG_COMMAND), c.enableEegSent ? 1 : 0)
            << c.what;
        // However many earlier steps failed, enabling raw mode is still attempted, and nothing is
        // sent after it.
        EXPECT_EQ(listener.sent.back(), ENABLE_RAW_MODE_COMMAND) << c.what;
    }
}

TEST_F(HeadsetCommands, AStoppedSessionOrAnExceptionEndsTheStartCommandsAsFailed) {
    ScriptedListener stopped(std::make_shared<ProtocolStrova>());
    // The status is examined before the first command, so nothing is sent, and the stopped session
    // finishes as Failed instead of staying Stopped.
    connection_.status = ConnectionStatus::Stopped;
    stopped.sendStartCommands(connection_);
    EXPECT_TRUE(stopped.sent.empty());
    EXPECT_TRUE(log_.contains("Session is stopped. Not starting connection."));
    EXPECT_EQ(connection_.status.load(), ConnectionStatus::Failed);

    RecordedCallbacks::instance().clear();
    // The first half left the shared connection Failed; it has to be Connecting again for the
    // second listener to get as far as sending a command.
    connection_.status = ConnectionStatus::Connecting;
    ScriptedListener throwing(std::make_shared<ProtocolStrova>());
    // The very first command throws. sendStartCommands catches it itself, so the test needs no try
    // block and sees the outcome through the status, the log and one notification.
    throwing.answers = {{GET_EEG_MODE_COMMAND, {std::nullopt, true}}};
    throwing.sendStartCommands(connection_);
    EXPECT_TRUE(log_.contains("Exception in sendStartCommands"));
    EXPECT_EQ(connection_.status.load(), ConnectionStatus::Failed);
    EXPECT_EQ(notificationTexts(), (std::vector<std::string>{"error: Unexpected error, please detach and try again"}));
}

TEST_F(HeadsetCommands, MetricsStartSequence) {
    connection_.options.sessionType = SessionType::Metrics;
    // These answers lack the four leading bytes of the GAIA ones, so the result sits at index 4.
    // One ack with 0x00 at index 3 serves three different commands, and the sequence accepts it
    // for each.
    const Bytes ack{0x09, 0x9A, 0x03, 0x00, 0xF1};
    ScriptedListener answered(std::make_shared<ProtocolStrova>());
    answered.answers = {{BLE_GET_CLOCK_COMMAND, {ack}},
                        {BLE_UPDATE_CLOCK_HEADER, {ack}},
                        {BLE_SET_CALIBRATION_COMMAND, {Bytes{0x09, 0x9A, 0x03, 0x7C, 0xF0}}},
                        {BLE_START_SESSION_COMMAND, {ack}}};
    answered.sendStartCommands(connection_);
    // The calibration answer carries 0xF0 at index 4, where the acks carry 0xF1. That refusal is
    // reported as reduced accuracy and does not keep start_session from being sent.
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"[CMD] Syncing device clock…", "[CMD] Clock sync: OK ✓",
                                                       "[CMD] Seeding calibration with default population values…",
                                                       "[CMD] set_calibration: failed — focus accuracy may be reduced",
                                                       "[CMD] Sending start_session (connect)...",
                                                       "[CMD] start_session: OK — P2 data flowing"}));
    EXPECT_EQ(answered.sent[1].size(), 10u);  // the GATT clock update: header and six payload bytes
    EXPECT_TRUE(log_.contains("set_calibration failed with error code"));
    EXPECT_TRUE(log_.contains("set_calibration ACK: failed"));

    RecordedCallbacks::instance().clear();
    ScriptedListener silent(std::make_shared<ProtocolStrova>());
    silent.sendStartCommands(connection_);
    // Without a clock answer the update is left out, yet calibration and start_session are still
    // sent: the clock is not a condition for starting a metrics session.
    EXPECT_EQ(silent.sent,
              (std::vector<Bytes>{BLE_GET_CLOCK_COMMAND, BLE_SET_CALIBRATION_COMMAND, BLE_START_SESSION_COMMAND}));
    EXPECT_EQ(statusTexts()[1], "[CMD] Clock GET timed out — proceeding without sync");
}

TEST_F(HeadsetCommands, TwoByteFamiliesAreConnectedThenGetTheirClockSet) {
    ScriptedListener listener(std::make_shared<ProtocolDrussel>());
    // The empty answer is enough for the update to be logged as successful; its absence would have
    // been a timeout.
    listener.answers = {{ESP32_UPDATE_CLOCK_HEADER, {Bytes{}}}};
    listener.sendStartCommands(connection_);
    // Here sendStartCommands itself sets Connected, whereas the raw sequence leaves the status at
    // Connecting for init to decide.
    EXPECT_EQ(connection_.status.load(), ConnectionStatus::Connected);
    ASSERT_EQ(listener.sent.size(), 1u);
    // Two header bytes plus the six-byte clock payload. No clock read comes before it, unlike in
    // the other two sequences.
    EXPECT_EQ(listener.sent[0].size(), 8u);
    EXPECT_EQ(Bytes(listener.sent[0].begin(), listener.sent[0].begin() + 2), ESP32_UPDATE_CLOCK_HEADER);
    EXPECT_TRUE(log_.contains("update_clock command responded successfully - clock handling now done via event bus"));
}

TEST_F(HeadsetCommands, AcknowledgedCommandsAndDeletingTheStoredSession) {
    const Bytes ack{0x09, 0x9A, 0x03, 0x36, 0xF1};
    struct Case {
        const char* what;
        CommandResult answer;
        bool expected;
        const char* ackLine;  // null: none
    };
    // Success depends on 0xF1 at index 4. The four-byte answer ends just before that byte and
    // counts as a refusal, not as silence, so it still produces an ACK line.
    for (const Case& c :
         std::vector<Case>{{"acknowledged", ack, true, "stop_session ACK: success"},
                           {"refused", Bytes{0x09, 0x9A, 0x03, 0x36, 0xF0}, false, "stop_session ACK: failed"},
                           {"four bytes", Bytes{0x09, 0x9A, 0x03, 0x36}, false, "stop_session ACK: failed"},
                           {"no answer", std::nullopt, false, nullptr}}) {
        log_.clear();
        ScriptedListener listener(std::make_shared<ProtocolStrova>());
        listener.answers = {{BLE_STOP_SESSION_COMMAND, {c.answer}}};
        EXPECT_EQ(listener.stopSession(), c.expected) << c.what;
        // An answer adds its ACK line to the one line logged without an answer. The count is taken
        // before the listener is destroyed, because its destructor logs a line of its own; the
        // clear at the top of the loop drops that line.
        EXPECT_EQ(log_.messages().size(), c.ackLine ? 2u : 1u) << c.what;
        if (c.ackLine) {
            EXPECT_TRUE(log_.contains(c.ackLine)) << c.what;
        }
    }

    struct DeleteCase {
        const char* what;
        CommandResult info;
        bool expected;
        std::vector<Bytes> sent;
    };
    // The header followed by bytes 6 and 7 of the session info answer, here 0x12 0x34, copied in
    // the same order.
    const Bytes deleteCommand{0x09, 0x9A, 0x03, 0x3E, 0x12, 0x34};
    // Byte 5 tells whether a session is stored. With 0 there is nothing to delete, and the call
    // succeeds without a delete command. Seven bytes lack the second half of the identifier, so
    // the call fails before sending a delete with an incomplete one.
    for (const DeleteCase& c : std::vector<DeleteCase>{
             {"none stored",
              Bytes{0x09, 0x9A, 0x03, 0x3C, 0xF1, 0x00, 0x12, 0x34},
              true,
              {BLE_GET_SESSION_INFO_COMMAND}},
             {"one stored",
              Bytes{0x09, 0x9A, 0x03, 0x3C, 0xF1, 0x01, 0x12, 0x34},
              true,
              {BLE_GET_SESSION_INFO_COMMAND, deleteCommand}},
             {"seven bytes", Bytes{0x09, 0x9A, 0x03, 0x3C, 0xF1, 0x01, 0x12}, false, {BLE_GET_SESSION_INFO_COMMAND}},
             {"no answer", std::nullopt, false, {BLE_GET_SESSION_INFO_COMMAND}}}) {
        ScriptedListener listener(std::make_shared<ProtocolStrova>());
        listener.answers = {{BLE_GET_SESSION_INFO_COMMAND, {c.info}},
                            {DELETE_SESSION_HEADER, {Bytes{0x09, 0x9A, 0x03, 0x3E, 0xF1}}}};
        EXPECT_EQ(listener.deleteLastSession(), c.expected) << c.what;
        EXPECT_EQ(listener.sent, c.sent) << c.what;
    }

    // The same listener is asked twice: silence gives false, and then a single byte 0x01 gives
    // true, so this command does not need the five-byte acknowledgement that stopSession looks
    // for.
    ScriptedListener raw(std::make_shared<ProtocolStrova>());
    EXPECT_FALSE(raw.disableRawMode());
    raw.answers = {{DISABLE_RAW_MODE_COMMAND, {Bytes{0x01}}}};
    EXPECT_TRUE(raw.disableRawMode());
}

// A start phase that threw is not left "connected": the procedure ends as failed and says so.
TEST_F(HeadsetCommands, AStartPhaseThatFailedEndsTheConnectionAsFailed) {
    ScriptedListener listener(std::make_shared<ProtocolStrova>());
    // The device count query is not among the five commands of the raw start sequence, so this
    // throw happens outside the try block of sendStartCommands and is logged by init in other
    // words than "Exception in sendStartCommands".
    listener.answers = {{GET_CONNECTED_DEVICE_COUNT_COMMAND, {std::nullopt, true}}};
    listener.init(connection_, 0);  // returns: no receive loop
    EXPECT_EQ(connection_.status.load(), ConnectionStatus::Failed);
    EXPECT_TRUE(log_.contains("Failed to send start commands: link lost"));
    EXPECT_TRUE(log_.contains("Start commands were not successful"));
    EXPECT_EQ(notificationTexts(), (std::vector<std::string>{"info: Attaching to device...",
                                                             "error: Unexpected error, please detach and try again"}));
    // The last status has to be the failure, and "Device connected" must not have appeared earlier
    // either, since the page would have shown it for a moment.
    const auto texts = statusTexts();
    EXPECT_EQ(texts.back(), "connection failed");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Device connected"), 0);

    // Start commands that gave up themselves (a stopped session) are not reported twice.
    RecordedCallbacks::instance().clear();
    Connection stopped{ConnectionStatus::Connecting, "00:11:22:33:44:66", ConnectOptions{}};
    ScriptedListener quiet(std::make_shared<ProtocolStrova>());
    stopped.status = ConnectionStatus::Stopped;
    quiet.init(stopped, 0);
    EXPECT_EQ(stopped.status.load(), ConnectionStatus::Failed);
    // The error comes first here because sendStartCommands raises it before the attach notice.
    // Comparing the full list shows that init adds no second error after that notice.
    EXPECT_EQ(notificationTexts(), (std::vector<std::string>{"error: Unexpected error, please detach and try again",
                                                             "info: Attaching to device..."}));
}

TEST_F(HeadsetCommands, BatteryPollingSendsOnlyTheBatteryCommandAndStopsPromptly) {
    // The wait between requests is batteryPollPauses pauses of batteryPollPause each, about 3 ms
    // here, which lets several requests go out quickly. batteryRetryPause applies after a request
    // that got no answer.
    platform::PlatformTimings timings = noPauses();
    timings.batteryPollPause = std::chrono::milliseconds(1);
    timings.batteryPollPauses = 3;
    timings.batteryRetryPause = std::chrono::milliseconds(1);
    ScriptedListener listener(std::make_shared<ProtocolDrussel>(), timings);
    listener.answers = {{ESP32_GET_BATTERY_LEVEL_COMMAND, {Bytes{}}}};
    listener.startBatteryPolling(connection_);
    while (listener.sentCount() < 3) std::this_thread::yield();
    listener.failAll = true;  // the channel went away: the poller retries
    while (!log_.contains("Battery level request failed")) std::this_thread::yield();
    // Returns after the poll thread has been joined, which is why the loop below can read sent
    // without the mutex.
    listener.stopBatteryPolling();
    EXPECT_FALSE(listener.isBatteryPolling());
    for (const auto& command : listener.sent) EXPECT_EQ(command, ESP32_GET_BATTERY_LEVEL_COMMAND);
    const auto messages = log_.messages();
    // Both searches run over one snapshot of the log, so their iterators can be compared: the
    // thread's own last line has to precede the line written by the caller that joined it.
    const auto stopped = std::find(messages.begin(), messages.end(), "Battery polling thread stopped");
    const auto joined = std::find(messages.begin(), messages.end(), "Battery polling thread joined");
    ASSERT_NE(stopped, messages.end());
    EXPECT_LT(stopped, joined);
    EXPECT_TRUE(log_.contains("Battery level request sent successfully"));

    // A long wait between requests still ends at once on stop.
    timings.batteryPollPauses = 1'000'000;
    // A million pauses of 1 ms would last over sixteen minutes. The test ends promptly because the
    // stop request is noticed between pauses, not after the whole wait.
    ScriptedListener waiting(std::make_shared<ProtocolPavik>(), timings);
    waiting.answers = listener.answers;
    waiting.startBatteryPolling(connection_);
    while (waiting.sentCount() < 1) std::this_thread::yield();
    waiting.stopBatteryPolling();
    // One request went out before the wait began; a second would mean that stopping had triggered
    // another round.
    EXPECT_EQ(waiting.sentCount(), 1u);

    // Emptied so that the exact comparison below covers the life of mainModel alone. It never
    // polled, so its destruction logs the stopping line without the thread's "stopped" and
    // "joined" lines.
    log_.clear();
    { ScriptedListener mainModel(std::make_shared<ProtocolStrova>()); }
    EXPECT_EQ(log_.messages(), (std::vector<std::string>{"Stopping battery polling thread"}));
}

// Polling starts only for a connection that is not stopping, and a stop followed by the channels'
// close (as a detach does, the close stopping the polling) leaves no poller, however the connection
// thread's start falls between the two.
TEST_F(HeadsetCommands, BatteryPollingNeverOutlivesAStopAndTheCloseAfterIt) {
    platform::PlatformTimings timings = noPauses();
    timings.batteryPollPause = std::chrono::milliseconds(1);
    timings.batteryRetryPause = std::chrono::milliseconds(1);
    // No answers are scripted, so a running poller stays in its retry path. The listener serves
    // all rounds, which also requires that polling can start again after a stop.
    ScriptedListener listener(std::make_shared<ProtocolDrussel>(), timings);
    Connection stopping{ConnectionStatus::Connected, "00:11:22:33:44:77", ConnectOptions{}};
    // The status is still Connected; the stop request alone has to make startBatteryPolling
    // refuse.
    requestReceiveStop(stopping);
    listener.startBatteryPolling(stopping);
    EXPECT_FALSE(listener.isBatteryPolling());
    EXPECT_EQ(listener.sentCount(), 0u);

    for (int round = 0; round < 200; ++round) {
        // New in each round because a stop request stays with its connection: a reused one would
        // refuse every later start, and the race would no longer take place.
        Connection connecting{ConnectionStatus::Connected, "00:11:22:33:44:78", ConnectOptions{}};
        // Holds both threads at their loops until they are released together, so that either one
        // may get ahead.
        std::atomic<bool> go{false};
        std::thread connectionThread([&] {
            while (!go.load()) std::this_thread::yield();
            listener.startBatteryPolling(connecting);
        });
        std::thread detaching([&] {
            while (!go.load()) std::this_thread::yield();
            // The request has to precede the polling check. A start that comes later then sees the
            // request and refuses, and one that came earlier is found and stopped. The other way
            // round, a start could slip in between the check and the request.
            requestReceiveStop(connecting);
            if (listener.isBatteryPolling()) listener.stopBatteryPolling();
        });
        go = true;
        connectionThread.join();
        detaching.join();
        ASSERT_FALSE(listener.isBatteryPolling()) << "round " << round << ": polling outlived the close";
    }
}

TEST(ResponseFields, ReadersAndThresholds) {
    // Byte 9 is 0x13 = 19 and byte 10 is missing, so this one answer has a readable battery level
    // but no connected count.
    const Bytes ten{0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x1E, 0xF1, 0x13};
    Bytes eleven = ten;
    eleven.push_back(0x02);
    // The count is at index 10 and needs eleven bytes; -1 stands for a field that the answer is
    // too short to hold.
    EXPECT_EQ(getConnectedCountFromResponse(ten), -1);
    EXPECT_EQ(getBatteryLevelFromResponse(ten), 0x13);
    EXPECT_EQ(getConnectedCountFromResponse(eleven), 2);
    EXPECT_EQ(getBatteryLevelFromResponse(Bytes(9)), -1);
    // A nonzero byte 9 is not enough: 0x13 does not count as set, 1 does.
    EXPECT_FALSE(isResponseFlagSet(ten));
    Bytes flag = ten;
    flag[9] = 1;
    EXPECT_TRUE(isResponseFlagSet(flag));
    // Zero or one connected device is acceptable. The -1 of an unreadable answer is refused along
    // with 2.
    for (const auto& [count, ok] : std::vector<std::pair<int, bool>>{{-1, false}, {0, true}, {1, true}, {2, false}}) {
        EXPECT_EQ(isConnectedCountOk(count), ok) << count;
    }
    // The lowest accepted level is 20, so the 19 read from the ten-byte answer above falls just
    // short, and an unreadable level is refused too.
    for (const auto& [level, ok] : std::vector<std::pair<int, bool>>{{-1, false}, {19, false}, {20, true}}) {
        EXPECT_EQ(isBatteryLevelOk(level), ok) << level;
    }
    EXPECT_EQ(buildCommand({0xF7, 0x01}, {1, 2}), (Bytes{0xF7, 0x01, 1, 2}));
}

TEST(ClockTexts, DeviceTimesAsText) {
    struct Case {
        Bytes bytes;
        std::size_t start;
        std::string expected;
    };
    // Both fields are little-endian and the offset is signed: 4A 01 is 330 minutes, D4 FE is -300,
    // which moves the epoch back to the previous evening. Index 1 skips the leading 0xAA. Index 3
    // needs 3 + 6 = 9 bytes, one more than the eight given, so the text is an error message.
    for (const auto& c : std::vector<Case>{
             {{0x00, 0x00, 0x00, 0x00, 0x3C, 0x00}, 0, "1970-01-01 01:00:00 (UTC+1)"},
             {{0x10, 0x0E, 0x00, 0x00, 0xE2, 0xFF}, 0, "1970-01-01 00:30:00 (UTC-0:30)"},
             {{0x00, 0x00, 0x00, 0x00, 0x4A, 0x01}, 0, "1970-01-01 05:30:00 (UTC+5:30)"},
             {{0x00, 0x00, 0x00, 0x00, 0xD4, 0xFE}, 0, "1969-12-31 19:00:00 (UTC-5)"},
             {{0xAA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 1, "1970-01-01 00:00:00 (UTC+0)"},
             {Bytes(8), 3, "Invalid response: need 6 bytes starting at index 3, but only have 8 bytes total"},
         }) {
        EXPECT_EQ(parseClockTimestamp(c.bytes, c.start), c.expected);
    }
}

// The headset adds 60 x bytes 4-5 to bytes 0-3 and shows the result as its wall clock; bytes 4-5
// carry the zone's standard offset, so daylight saving shows up in bytes 0-3.
TEST(ClockPayload, BytesAddUpToTheLocalWallClock) {
    struct Case {
        const char* zone;
        std::int64_t instant;  // seconds since 1970, UTC
        std::int16_t standardOffset;
        std::int64_t wallClockAhead;  // the local wall clock minus UTC at that instant, in seconds
    };
    const std::int64_t summer = 1'720'000'000;  // 2024-07-03
    const std::int64_t winter = 1'705'000'000;  // 2024-01-11
    // POSIX zone strings count westward, so "CET-1" is one hour ahead of UTC and "EST5" five
    // behind. The M rules give the daylight saving dates, and the two instants fall on either side
    // of them.
    for (const auto& c : std::vector<Case>{{"CET-1CEST,M3.5.0,M10.5.0/3", summer, 60, 7200},
                                           {"CET-1CEST,M3.5.0,M10.5.0/3", winter, 60, 3600},
                                           {"EST5EDT,M3.2.0,M11.1.0", summer, -300, -4 * 3600},
                                           {"EST5EDT,M3.2.0,M11.1.0", winter, -300, -5 * 3600},
                                           {"IST-5:30", summer, 330, 5 * 3600 + 1800},
                                           {"UTC0", winter, 0, 0}}) {
        ostrelle_test::FixedTimeZone zone(c.zone);
        const Bytes payload = buildClockPayloadAt(c.instant, c.standardOffset);
        ASSERT_EQ(payload.size(), 6u);
        // Byte 3 is widened to unsigned before its shift; as a promoted int, a value of 0x80 or
        // more would land in the sign bit.
        const std::uint32_t seconds =
            payload[0] | payload[1] << 8 | payload[2] << 16 | static_cast<std::uint32_t>(payload[3]) << 24;
        // The narrowing cast brings back the sign: -300 travels as 0xFED4, which reads as 65236
        // until it is taken as 16 bits signed.
        const auto offset = static_cast<std::int16_t>(payload[4] | payload[5] << 8);
        EXPECT_EQ(offset, c.standardOffset) << c.zone;
        // For CET in summer bytes 0-3 hold 1,720,003,600: the instant plus 7200 for the wall
        // clock, minus the 3600 that the headset adds back. In winter the two cancel and the plain
        // instant is sent. The sum is done in 64 bits so that a negative offset does not wrap.
        EXPECT_EQ(std::int64_t{seconds} + 60 * std::int64_t{offset}, c.instant + c.wallClockAhead) << c.zone;
    }
}

TEST(ClockPayload, TheOffsetSentIsTheStandardOneAllYear) {
    for (const auto& [zone, expected] : std::vector<std::pair<const char*, std::int64_t>>{
             {"CET-1CEST,M3.5.0,M10.5.0/3", 60}, {"EST5EDT,M3.2.0,M11.1.0", -300}, {"IST-5:30", 330}, {"UTC0", 0}}) {
        ostrelle_test::FixedTimeZone fixed(zone);
        // The function takes no instant and works from the zone in force, so the expected values
        // have to hold whatever the season of the test run: New York gives -300 in July too, not
        // -240.
        EXPECT_EQ(getUtcOffsetMinutes(), expected) << zone;
    }
}

}  // namespace
}  // namespace ostrelle::test
