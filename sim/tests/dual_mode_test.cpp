// The main model in dual mode, at one address: raw sessions over RFCOMM and metrics sessions over Bluetooth LE
// one after the other, in either order and with links that end without their stop command, and injections
// and link faults that reach the link they name and no other.
#include <gtest/gtest.h>

#include <cerrno>

#include "frame_checks.hpp"
#include "gatt_client.hpp"
#include "ostrelle_sim/frame_synthesis.hpp"

namespace ostrelle::sim::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
constexpr std::uint64_t kAddress = 0x020E57000001;
constexpr int kCommandChannel = 1;
constexpr int kDataChannel = 25;
constexpr std::uint8_t kSuccess = 0;

const Bytes kEnableRaw{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x41, 0x01};
const Bytes kDisableRaw{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x41, 0x00};
const Bytes kRawModeAnswer{0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x41, 0xF1};
const Bytes kFramedBattery{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x14, 0xFF};
const Bytes kFramedBatteryAnswer{0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x14, 0xF1, 87};
const Bytes kGattBattery{0x09, 0x9A, 0x03, 0x14, 0xFF};
const Bytes kGattBatteryAnswer{0x09, 0x9A, 0x03, 0x14, 0xF1, 87};
const Bytes kStartSession{0x09, 0x9A, 0x03, 0x35, 0x04};
const Bytes kStartAnswer{0x09, 0x9A, 0x03, 0x35, 0xF1};
const Bytes kStopSession{0x09, 0x9A, 0x03, 0x36, 0xFF};
const Bytes kStopAnswer{0x09, 0x9A, 0x03, 0x36, 0xF1};

HeadsetConfig dualModeHeadset() {
    HeadsetConfig headset = headsetOf(Family::Strova, kAddress);
    headset.ble = true;
    return headset;
}

bool isSensorQuality(const Bytes& value) { return value.size() == 6 && value[3] == 0xE1; }
bool isEegChunk(const Bytes& value) { return value.size() > 9 && value[3] == 0x84; }

// What the data characteristic sent: the sensor-quality notices and the metrics frames put back together.
struct Metrics {
    std::vector<Bytes> notices;
    std::vector<Bytes> frames;
};

// The next `count` notifications of the data characteristic (other messages are skipped), sorted.
Metrics nextMetrics(GattClient& client, std::size_t count) {
    Metrics metrics;
    Bytes frame;
    for (std::size_t seen = 0; seen < count;) {
        const auto message = client.next();
        if (!message) {
            ADD_FAILURE() << "the link went quiet after " << seen << " of " << count << " data notifications";
            break;
        }
        const auto* notification = std::get_if<link::Notification>(&*message);
        if (!notification || notification->handle != gatt_handle::kData) continue;
        ++seen;
        const Bytes& value = notification->value;
        if (isSensorQuality(value)) {
            metrics.notices.push_back(value);
        } else if (isEegChunk(value)) {
            frame.insert(frame.end(), value.begin() + 9, value.end());
            if (frame.size() >= wire::kMetricsFrameSize) metrics.frames.push_back(std::exchange(frame, {}));
        } else {
            ADD_FAILURE() << "an unexpected data notification " << ::testing::PrintToString(value);
        }
    }
    return metrics;
}

Bytes metricsFrameBytes(std::uint64_t index) {
    const auto frame = focusMetricsFrame(SignalGenerator(dualModeHeadset().seed), 4.0, index);
    return Bytes(frame.begin(), frame.end());
}

enum class Mode { Raw, Metrics };

struct Step {
    Mode mode;
    bool stoppedFirst;  // raw mode off or the session stopped before the link closes; else the link is just lost
};

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
    friend void PrintTo(const SequenceCase& value, std::ostream* out) { *out << value.name; }
};

class DualModeSessions : public ::testing::TestWithParam<SequenceCase> {
protected:
    Headset& headset() { return sim_.simulator.headset(kAddress); }

    // A raw session as the SDK runs one: both RFCOMM channels, raw mode on, 10 ms of frames.
    void rawSession(bool stoppedFirst) {
        auto command = sim_.rfcomm(kAddress, kCommandChannel);
        auto data = sim_.rfcomm(kAddress, kDataChannel);
        ASSERT_TRUE(command && data);
        ASSERT_TRUE(headset().waitForOpenChannels(CommandChannel::Framed, 1, kBoundedWait));
        ASSERT_TRUE(headset().waitForOpenChannels(CommandChannel::DataChannel, 1, kBoundedWait));
        command->send(kEnableRaw);
        ASSERT_EQ(command->read(kRawModeAnswer.size()), kRawModeAnswer);

        // Frames from the moment both raw mode and the channel are on, none made up for the time before: their
        // counter goes on from the last raw session's.
        sim_.advance(10ms);
        for (std::uint64_t i = 0; i < 5; ++i) {
            const Bytes frame = data->read(63);
            ASSERT_TRUE(isValidMainModelFrame(frame)) << "frame " << i;
            EXPECT_EQ(frame[3], static_cast<std::uint8_t>(rawFrames_ + i)) << "frame " << i;
        }
        rawFrames_ += 5;
        EXPECT_EQ(headset().framesProduced(), rawFrames_);
        // The last metrics session's link is counted out a moment after its client closed it.
        EXPECT_TRUE(headset().waitForOpenChannels(CommandChannel::Gatt, 0, kBoundedWait));

        if (stoppedFirst) {
            command->send(kDisableRaw);
            ASSERT_EQ(command->read(kRawModeAnswer.size()), kRawModeAnswer);
        }
        command.reset();
        data.reset();
        ASSERT_TRUE(headset().waitForOpenChannels(CommandChannel::Framed, 0, kBoundedWait));
        ASSERT_TRUE(headset().waitForOpenChannels(CommandChannel::DataChannel, 0, kBoundedWait));
        EXPECT_EQ(headset().rawModeOn(), !stoppedFirst);
    }

    // A metrics session as the SDK runs one: the GATT link, both subscriptions, the session started, a second
    // of metrics.
    void metricsSession(bool stoppedFirst) {
        GattClient client(sim_, kAddress);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(headset().waitForOpenChannels(CommandChannel::Gatt, 1, kBoundedWait));
        const Nanoseconds openedAt = sim_.clock->now();
        ASSERT_EQ(client.subscribe(gatt_handle::kResponse), kSuccess);
        ASSERT_EQ(client.subscribe(gatt_handle::kData), kSuccess);
        ASSERT_EQ(client.write(gatt_handle::kCommand, kStartSession), kSuccess);
        if (!sessionStarted_) sessionStarted_ = openedAt;  // a session the last link left running goes on

        // Four frames a second from the link's opening (none made up for a session that ran before it), with
        // the contact as far into the session as the first of them.
        sim_.advance(1s);
        const Metrics metrics = nextMetrics(client, 1 + 4 * 3);
        const auto second = std::chrono::duration_cast<std::chrono::seconds>(openedAt + 250ms - *sessionStarted_);
        EXPECT_EQ(metrics.notices, std::vector<Bytes>{sensorQualityAt(SignalGenerator(dualModeHeadset().seed),
                                                                      static_cast<std::uint64_t>(second.count()))});
        ASSERT_EQ(metrics.frames.size(), 4u);
        for (std::uint64_t index = 0; index < 4; ++index)
            EXPECT_EQ(metrics.frames[index], metricsFrameBytes(index)) << "frame " << index;
        EXPECT_EQ(headset().openChannels(CommandChannel::DataChannel), 0);

        if (stoppedFirst) {
            ASSERT_EQ(client.write(gatt_handle::kCommand, kStopSession), kSuccess);
            EXPECT_EQ(client.notificationsUntil(kStopAnswer, gatt_handle::kResponse).back(), kStopAnswer);
            sessionStarted_.reset();
        }
        ASSERT_EQ(client.write(gatt_handle::kCommand, kGattBattery), kSuccess);
        // Besides the answers to the start and the stop, only the probe's: no metrics beyond the second's.
        std::vector<Bytes> rest = client.notificationsUntil(kGattBatteryAnswer);
        std::erase(rest, kStartAnswer);
        std::erase(rest, kStopAnswer);
        EXPECT_EQ(rest, std::vector<Bytes>{kGattBatteryAnswer});
        EXPECT_EQ(headset().sessionRunning(), !stoppedFirst);
    }

    SimulatorFixture sim_{configOf(dualModeHeadset())};
    std::optional<Nanoseconds> sessionStarted_;
    std::uint64_t rawFrames_ = 0;
};

TEST_P(DualModeSessions, EachSessionGetsItsOwnLinkAndStreamsFromItsStart) {
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(step.mode == Mode::Raw ? "raw session" : "metrics session");
        if (step.mode == Mode::Raw) rawSession(step.stoppedFirst);
        else metricsSession(step.stoppedFirst);
        if (HasFatalFailure()) return;
        sim_.advance(3s);  // the headset idles between two attachments
    }
    // The log tells the links apart: framed commands over RFCOMM, the GATT form over Bluetooth LE.
    for (const CommandRecord& record : headset().commandLog())
        EXPECT_EQ(record.channel, record.bytes.front() == 0xFF ? CommandChannel::Framed : CommandChannel::Gatt);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, DualModeSessions,
    ::testing::Values(
        SequenceCase{"raw_then_metrics_then_raw", {{Mode::Raw, true}, {Mode::Metrics, true}, {Mode::Raw, true}}},
        SequenceCase{"metrics_then_raw_then_metrics",
                     {{Mode::Metrics, true}, {Mode::Raw, true}, {Mode::Metrics, true}}},
        // Raw mode stays on in the headset; the metrics session is not disturbed by it, the next raw one goes on.
        SequenceCase{"raw_link_lost_then_metrics_then_raw",
                     {{Mode::Raw, false}, {Mode::Metrics, true}, {Mode::Raw, true}}},
        // The session runs on in the headset: the next metrics link joins it seconds in.
        SequenceCase{"metrics_link_lost_then_raw_then_metrics",
                     {{Mode::Metrics, false}, {Mode::Raw, true}, {Mode::Metrics, true}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Both links open at once: each carries what was meant for it.
class DualModeLinks : public ::testing::Test {
protected:
    void SetUp() override {
        command_ = sim_.rfcomm(kAddress, kCommandChannel);
        data_ = sim_.rfcomm(kAddress, kDataChannel);
        gatt_.emplace(sim_, kAddress);
        ASSERT_TRUE(command_ && data_ && gatt_->connected());
        ASSERT_TRUE(headset().waitForOpenChannels(CommandChannel::Framed, 1, kBoundedWait));
        ASSERT_TRUE(headset().waitForOpenChannels(CommandChannel::DataChannel, 1, kBoundedWait));
        ASSERT_TRUE(headset().waitForOpenChannels(CommandChannel::Gatt, 1, kBoundedWait));
        ASSERT_EQ(gatt_->subscribe(gatt_handle::kResponse), kSuccess);
        ASSERT_EQ(gatt_->subscribe(gatt_handle::kData), kSuccess);
    }
    Headset& headset() { return sim_.simulator.headset(kAddress); }
    // Whether each link still answers a battery query.
    bool rfcommAnswers() {
        command_->send(kFramedBattery);
        return command_->read(kFramedBatteryAnswer.size()) == kFramedBatteryAnswer;
    }
    bool gattAnswers() {
        return gatt_->write(gatt_handle::kCommand, kGattBattery) == kSuccess &&
               gatt_->notificationsUntil(kGattBatteryAnswer, gatt_handle::kResponse).back() == kGattBatteryAnswer;
    }
    void startBothStreams() {
        command_->send(kEnableRaw);
        ASSERT_EQ(command_->read(kRawModeAnswer.size()), kRawModeAnswer);
        ASSERT_EQ(gatt_->write(gatt_handle::kCommand, kStartSession), kSuccess);
    }

    SimulatorFixture sim_{configOf(dualModeHeadset())};
    std::optional<RawChannel> command_, data_;
    std::optional<GattClient> gatt_;
};

TEST_F(DualModeLinks, InjectionsAfterACommandWaitForItOnTheirOwnLink) {
    headset().inject({CommandChannel::Gatt, {0xFF, 0x04, 0x01}, 0x0314, gatt_handle::kResponse});
    headset().inject({CommandChannel::Framed, {0xDE, 0xAD}, 0x0314});
    headset().inject({CommandChannel::DataChannel, {0x5A, 0xA5}, 0x0314});

    // The query over RFCOMM takes the RFCOMM injections along; the GATT one waits for the query over GATT.
    command_->send(kFramedBattery);
    Bytes expected = kFramedBatteryAnswer;
    expected.insert(expected.end(), {0xDE, 0xAD});
    EXPECT_EQ(command_->read(expected.size()), expected);
    EXPECT_EQ(data_->read(2), (Bytes{0x5A, 0xA5}));
    ASSERT_EQ(headset().pendingInjections().size(), 1u);
    EXPECT_EQ(headset().pendingInjections()[0].channel, CommandChannel::Gatt);

    ASSERT_EQ(gatt_->write(gatt_handle::kCommand, kGattBattery), kSuccess);
    EXPECT_EQ(gatt_->notificationsUntil({0xFF, 0x04, 0x01}),
              (std::vector<Bytes>{kGattBatteryAnswer, {0xFF, 0x04, 0x01}}));
    EXPECT_TRUE(headset().pendingInjections().empty());
    EXPECT_FALSE(command_->readableNow());
    EXPECT_FALSE(data_->readableNow());
}

TEST_F(DualModeLinks, InjectionsWithoutACommandGoToTheNamedLinkAtOnce) {
    EXPECT_EQ(sim_.control(kAddress, {{"op", "inject"}, {"channel", "data"}, {"bytes", "5A A5"}}),
              json({{"ok", true}}));
    EXPECT_EQ(sim_.control(kAddress, {{"op", "inject"}, {"channel", "command"}, {"bytes", "DE AD"}}),
              json({{"ok", true}}));
    EXPECT_EQ(sim_.control(kAddress, {{"op", "inject"}, {"channel", "gatt"}, {"bytes", "AA 01"}}),
              json({{"ok", true}}));
    EXPECT_EQ(data_->read(2), (Bytes{0x5A, 0xA5}));
    EXPECT_EQ(command_->read(2), (Bytes{0xDE, 0xAD}));
    ASSERT_EQ(gatt_->write(gatt_handle::kCommand, kGattBattery), kSuccess);
    EXPECT_EQ(gatt_->notificationsUntil(kGattBatteryAnswer), (std::vector<Bytes>{{0xAA, 0x01}, kGattBatteryAnswer}));
    EXPECT_TRUE(rfcommAnswers());  // nothing else came on the command channel
    EXPECT_FALSE(data_->readableNow());
}

TEST_F(DualModeLinks, ALinkDroppedLeavesTheOtherServed) {
    EXPECT_TRUE(headset().dropLink(CommandChannel::Gatt));
    EXPECT_TRUE(gatt_->closedByPeer());
    EXPECT_TRUE(rfcommAnswers());
    ASSERT_TRUE(headset().waitForOpenChannels(CommandChannel::Gatt, 0, kBoundedWait));
    EXPECT_EQ(headset().openChannels(CommandChannel::DataChannel), 1);

    gatt_.emplace(sim_, kAddress);
    ASSERT_TRUE(gatt_->connected() && headset().waitForOpenChannels(CommandChannel::Gatt, 1, kBoundedWait));
    ASSERT_EQ(gatt_->subscribe(gatt_handle::kResponse), kSuccess);
    EXPECT_EQ(sim_.control(kAddress, {{"op", "drop_link"}, {"channel", "command"}}),
              json({{"ok", true}, {"dropped", true}}));
    EXPECT_TRUE(command_->closedByPeer());
    EXPECT_TRUE(gattAnswers());
    EXPECT_EQ(headset().openChannels(CommandChannel::DataChannel), 1);
}

TEST_F(DualModeLinks, RefusedRfcommChannelsLeaveTheGattLinkServed) {
    command_.reset();
    data_.reset();
    ASSERT_TRUE(headset().waitForOpenChannels(CommandChannel::Framed, 0, kBoundedWait));
    ASSERT_TRUE(headset().waitForOpenChannels(CommandChannel::DataChannel, 0, kBoundedWait));
    Faults faults;
    faults.refusedChannels = {kCommandChannel, kDataChannel};
    sim_.simulator.setFaults(kAddress, faults);
    int error = 0;
    EXPECT_FALSE(sim_.rfcomm(kAddress, kCommandChannel, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(sim_.rfcomm(kAddress, kDataChannel, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(gattAnswers());
}

TEST_F(DualModeLinks, RawModeSwitchedOverGattStartsTheRfcommFramesFromThen) {
    sim_.advance(1s);  // raw mode off: the data channel stays quiet
    ASSERT_EQ(gatt_->write(gatt_handle::kCommand, {0x09, 0x9A, 0x03, 0x41, 0x01}), kSuccess);
    EXPECT_EQ(gatt_->notificationsUntil({0x09, 0x9A, 0x03, 0x41, 0xF1}).size(), 1u);
    EXPECT_TRUE(headset().rawModeOn());
    sim_.advance(10ms);
    for (std::uint8_t counter = 0; counter < 5; ++counter) {
        const Bytes frame = data_->read(63);
        ASSERT_TRUE(isValidMainModelFrame(frame));
        EXPECT_EQ(frame[3], counter);  // none made up for the second before
    }
    EXPECT_TRUE(rfcommAnswers());
    EXPECT_EQ(headset().framesProduced(), 5u);
}

struct CloseCase {
    const char* name;
    json faults;
    bool rawChannelCloses;  // after its second frame
    bool gattLinkCloses;    // after its first metrics frame
    friend void PrintTo(const CloseCase& value, std::ostream* out) { *out << value.name; }
};

class DualModeCloseSwitch : public DualModeLinks, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(DualModeCloseSwitch, EndsOnlyTheStreamItNames) {
    const CloseCase& param = GetParam();
    sim_.simulator.setFaults(kAddress, parseFaults(param.faults));
    startBothStreams();
    sim_.advance(250ms);  // 125 raw frames and one metrics frame are due

    const std::size_t rawFrames = param.rawChannelCloses ? 2 : 125;
    for (std::size_t i = 0; i < rawFrames; ++i) ASSERT_TRUE(isValidMainModelFrame(data_->read(63))) << "frame " << i;
    EXPECT_EQ(nextMetrics(*gatt_, 1 + 3).frames.size(), 1u);

    if (param.rawChannelCloses) {
        EXPECT_TRUE(data_->closedByPeer());
    } else {
        sim_.advance(2ms);
        EXPECT_TRUE(isValidMainModelFrame(data_->read(63)));
    }
    if (param.gattLinkCloses) EXPECT_TRUE(gatt_->closedByPeer());
    else EXPECT_TRUE(gattAnswers());
    EXPECT_TRUE(rfcommAnswers());  // the command channel stays in either case
}

INSTANTIATE_TEST_SUITE_P(Switches, DualModeCloseSwitch,
                         ::testing::Values(CloseCase{"raw_channel", {{"close_after_frames", 2}}, true, false},
                                           CloseCase{"gatt_link", {{"gatt_close_after_frames", 1}}, false, true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace ostrelle::sim::test
