// The main model over RFCOMM, through raw sockets: framed command answers, 63-byte frames at 500 Hz, faults.
#include <gtest/gtest.h>

#include "frame_checks.hpp"
#include "raw_channel.hpp"

namespace ostrelle::sim::test {
namespace {

using namespace std::chrono_literals;
// Drives a simulated headset through raw sockets and compares the bytes that come back, first for
// single commands, then for the frame stream, and last for channels that refuse to connect.
// Commands go out on channel 1 and frames are read from channel 25. Time is a hand-driven clock
// that moves only when a test advances it, so frames and delayed answers have to be brought due
// before they are read. Tests that switch streaming on first wait for the command's answer, then
// advance the clock, then read. Each test builds its own simulator, so no state carries over
// between them.
constexpr std::uint64_t kAddress = 0x001A7DDA7113;
constexpr int kCommandChannel = 1;
constexpr int kDataChannel = 25;

// Bytes 2 and 3 hold the count of bytes after the eighth, high byte first: 00 01 here announces
// the single FF at the end.
const Bytes kGetBattery{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x14, 0xFF};
const Bytes kGetEegMode{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x49, 0xFF};
const Bytes kEnableRaw{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x41, 0x01};
const Bytes kDisableRaw{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x41, 0x00};
const Bytes kGetCount{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x1E, 0xFF};
const Bytes kGetClock{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x32, 0xFF};

// One row of a conversation; the name only labels a failed comparison.
struct Exchange {
    const char* name;
    Bytes command;
    Bytes answer;
};

// The rows are one conversation with one headset, so their order matters: the EEG mode query
// answers 0 before the enable row and 1 after it, and the second clock query returns what the
// update row wrote.
TEST(MainModelCommandChannel, AnswersEveryCommandInTheFramedForm) {
    SimulatorFixture sim(configOf(headsetOf(Family::Strova, kAddress)));
    auto channel = sim.rfcomm(kAddress, kCommandChannel);
    ASSERT_TRUE(channel);
    // Default headset: battery 87, one connected device, clock 1700000000 s (00 F1 53 65) at UTC+0, firmware 1.4.2.
    const std::vector<Exchange> exchanges = {
        {"get EEG mode, off", kGetEegMode, {0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x49, 0xF1, 0x00}},
        {"enable EEG",
         {0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x60, 0x01},
         {0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x60, 0xF1}},
        {"get EEG mode, on", kGetEegMode, {0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x49, 0xF1, 0x01}},
        {"battery", kGetBattery, {0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x14, 0xF1, 87}},
        {"connected devices", kGetCount, {0xFF, 0x03, 0x00, 0x03, 0x09, 0x9A, 0x03, 0x1E, 0xF1, 0x00, 0x01}},
        {"get clock",
         kGetClock,
         {0xFF, 0x03, 0x00, 0x07, 0x09, 0x9A, 0x03, 0x32, 0xF1, 0x00, 0xF1, 0x53, 0x65, 0x00, 0x00}},
        {"update clock",
         {0xFF, 0x04, 0x00, 0x06, 0x09, 0x9A, 0x03, 0x31, 0x10, 0x0E, 0x00, 0x00, 0x3C, 0x00},
         {0xFF, 0x03, 0x00, 0x07, 0x09, 0x9A, 0x03, 0x31, 0xF1, 0x10, 0x0E, 0x00, 0x00, 0x3C, 0x00}},
        {"get clock after update",
         kGetClock,
         {0xFF, 0x03, 0x00, 0x07, 0x09, 0x9A, 0x03, 0x32, 0xF1, 0x10, 0x0E, 0x00, 0x00, 0x3C, 0x00}},
        {"firmware version",
         {0xFF, 0x04, 0x00, 0x00, 0x00, 0x1D, 0x00, 0x05},
         {0xFF, 0x03, 0x00, 0x06, 0x00, 0x1D, 0x00, 0x05, 0xF1, '1', '.', '4', '.', '2'}},
        {"raw mode on", kEnableRaw, {0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x41, 0xF1}},
        {"raw mode off", kDisableRaw, {0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x41, 0xF1}},
        {"unknown command",
         {0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x6A, 0xFF},
         {0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x6A, 0xF0}},
    };
    for (const Exchange& exchange : exchanges) {
        channel->send(exchange.command);
        // Reading exactly the expected length keeps the rows in step. An answer that is too short
        // makes the read wait out its bound, and one that is too long spills into the next row's
        // comparison.
        EXPECT_EQ(channel->read(exchange.answer.size()), exchange.answer) << exchange.name;
    }
    // Catches surplus bytes after the last answer, which no later row would notice.
    EXPECT_FALSE(channel->readableNow());

    // The device clock runs on: five seconds later it reads five seconds more.
    sim.advance(5s);
    channel->send(kGetClock);
    // The clock value is little-endian: 10 0E 00 00 is 3600, and five seconds on it is 3605, or 15
    // 0E 00 00. The trailing 3C 00 is not a running value and stays as it was set.
    EXPECT_EQ(channel->read(15),
              (Bytes{0xFF, 0x03, 0x00, 0x07, 0x09, 0x9A, 0x03, 0x32, 0xF1, 0x15, 0x0E, 0x00, 0x00, 0x3C, 0x00}));

    // Every command is logged with its bytes, in order, as received on the command channel.
    const auto log = sim.simulator.headset(kAddress).commandLog();
    // The extra entry is the clock query sent after the loop.
    ASSERT_EQ(log.size(), exchanges.size() + 1);
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        EXPECT_EQ(log[i].bytes, exchanges[i].command) << exchanges[i].name;
        EXPECT_EQ(log[i].channel, CommandChannel::Framed);
    }
}

TEST(MainModelCommandChannel, CommandsSplitAcrossWritesAndGarbageBetweenThemAreHandled) {
    SimulatorFixture sim(configOf(headsetOf(Family::Strova, kAddress)));
    auto channel = sim.rfcomm(kAddress, kCommandChannel);
    ASSERT_TRUE(channel);
    // Two stray bytes, then the first five of the nine battery query bytes; the next write brings
    // the other four. The headset has to skip the strays and keep the unfinished command between
    // writes.
    channel->send({0x00, 0x13, 0xFF, 0x04, 0x00, 0x01, 0x09});
    channel->send({0x9A, 0x03, 0x14, 0xFF});
    EXPECT_EQ(channel->read(10), (Bytes{0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x14, 0xF1, 87}));
}

// Faults are swapped on a running headset over one open channel, so each stage must read its
// answers completely before the next begins.
TEST(MainModelCommandChannel, FaultSwitchesShapeTheAnswers) {
    HeadsetConfig headset = headsetOf(Family::Strova, kAddress);
    SimulatorFixture sim(configOf(headset));
    Headset& device = sim.simulator.headset(kAddress);
    auto channel = sim.rfcomm(kAddress, kCommandChannel);
    ASSERT_TRUE(channel);

    Faults faults;
    // Keys are the seventh and eighth command bytes read as one number: 03 14 in the battery query
    // gives 0x0314.
    faults.withhold.keys = {0x0314};
    faults.fail.keys = {0x031E};
    device.setFaults(faults);
    channel->send(kGetBattery);  // withheld: the next answer on the channel is that of the following command
    channel->send(kGetCount);
    // A failed command still gets an answer, but with F0 in place of F1 and no value behind it, so
    // the length drops from 3 to 1.
    EXPECT_EQ(channel->read(9), (Bytes{0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x1E, 0xF0}));

    // An empty set of faults replaces the earlier one, so both commands answer normally again and
    // show the levels set next.
    device.setFaults({});
    device.setBatteryLevel(19);
    device.setConnectedCount(2);
    channel->send(kGetBattery);
    EXPECT_EQ(channel->read(10), (Bytes{0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x14, 0xF1, 19}));
    channel->send(kGetCount);
    EXPECT_EQ(channel->read(11), (Bytes{0xFF, 0x03, 0x00, 0x03, 0x09, 0x9A, 0x03, 0x1E, 0xF1, 0x00, 0x02}));

    faults = {};
    faults.splitResponses = true;
    device.setFaults(faults);
    channel->send(kGetBattery);
    // The read gathers bytes over as many receives as it takes, so a split answer must add up to
    // the same ten bytes as an unsplit one.
    EXPECT_EQ(channel->read(10), (Bytes{0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x14, 0xF1, 19}));

    faults = {};
    faults.responseDelay = 400ms;
    device.setFaults(faults);
    // The log also holds the earlier commands, so the wait below needs a count relative to this
    // one.
    const std::size_t logged = device.commandLog().size();
    channel->send(kGetBattery);
    // Without this wait the silence checked next would prove nothing, as the command might not
    // have reached the headset yet.
    ASSERT_TRUE(device.waitForCommands(logged + 1, kBoundedWait));
    EXPECT_FALSE(channel->readableNow());
    sim.advance(400ms);
    EXPECT_EQ(channel->read(10).size(), 10u);
}

class MainModelStreaming : public ::testing::Test {
protected:
    // Faults go into the configuration before the simulator starts, so they hold from the first
    // frame.
    void open(Faults faults = {}) {
        HeadsetConfig headset = headsetOf(Family::Strova, kAddress);
        headset.faults = faults;
        sim_ = std::make_unique<SimulatorFixture>(configOf(headset));
        command_ = sim_->rfcomm(kAddress, kCommandChannel);
        data_ = sim_->rfcomm(kAddress, kDataChannel);
        ASSERT_TRUE(command_ && data_);
        // A connect can succeed before the simulator has taken up the connection, so wait until
        // the headset counts the data channel; otherwise a test could advance the clock with no
        // one listening.
        ASSERT_TRUE(sim_->simulator.headset(kAddress).waitForDataChannels(1, kBoundedWait));
    }
    void switchRaw(bool on) {
        command_->send(on ? kEnableRaw : kDisableRaw);
        // Reading the answer shows the switch has been handled before the caller moves the clock.
        // It also clears the command channel, so the next call reads its own answer.
        ASSERT_EQ(command_->read(9).size(), 9u);
    }
    // Does not move the clock: the caller must first advance far enough for the frames it wants. A
    // missing frame costs the full bounded wait, then ends the list early, so callers check the
    // size.
    std::vector<Bytes> frames(std::size_t count) {
        std::vector<Bytes> result;
        for (std::size_t i = 0; i < count; ++i) {
            Bytes frame = data_->read(63);
            if (frame.size() != 63) break;
            result.push_back(std::move(frame));
        }
        return result;
    }

    // Declared before the channels, so on teardown the sockets close first and the simulator goes
    // last.
    std::unique_ptr<SimulatorFixture> sim_;
    std::optional<RawChannel> command_, data_;
};

TEST_F(MainModelStreaming, RawModeStartsAndStops500FramesASecondWithAWrappingCounter) {
    open();
    sim_->advance(1s);
    EXPECT_FALSE(data_->readableNow());  // nothing flows before raw mode is on
    switchRaw(true);
    sim_->advance(1s);
    const auto first = frames(500);
    ASSERT_EQ(first.size(), 500u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_TRUE(isValidMainModelFrame(first[i])) << "frame " << i;
        // The counter is one byte: frame 255 carries 255, frame 256 carries 0 and frame 499
        // carries 243.
        EXPECT_EQ(first[i][3], static_cast<std::uint8_t>(i)) << "frame " << i;
    }
    switchRaw(false);
    sim_->advance(1s);
    switchRaw(true);
    sim_->advance(1s);
    const auto second = frames(500);
    ASSERT_EQ(second.size(), 500u);
    // The counter picks up where it stopped: 500 % 256 is 244. Had it run on through the silent
    // second it would be 1000 % 256, or 232. Frames wrongly sent in that second would also begin
    // with 244, so the total produced is checked as well.
    EXPECT_EQ(second.front()[3], static_cast<std::uint8_t>(500 % 256));
    EXPECT_TRUE(isValidMainModelFrame(second.back()));
    // Not one frame went out while raw mode was off.
    EXPECT_EQ(sim_->simulator.headset(kAddress).framesProduced(), 1000u);
}

TEST_F(MainModelStreaming, AlreadyStreamingHeadsetSendsFramesUnasked) {
    Faults faults;
    faults.alreadyStreaming = true;
    open(faults);
    // At one frame every 2 ms, 200 ms makes exactly 100 frames.
    sim_->advance(200ms);
    EXPECT_EQ(frames(100).size(), 100u);
}

TEST_F(MainModelStreaming, DroppedFramesLeaveExactCounterGapsAndCorruptFramesFailTheirChecksum) {
    Faults faults;
    faults.dropEvery = 10;
    faults.corruptEvery = 7;
    open(faults);
    switchRaw(true);
    sim_->advance(1s);
    // Of the 500 frames due in a second, every tenth is dropped, which leaves 450.
    const auto received = frames(450);
    ASSERT_EQ(received.size(), 450u);
    EXPECT_FALSE(data_->readableNow());
    std::size_t index = 0;
    // Faults count frames from 1 while the counter starts at 0. Frame 9 carries 8 and frame 11
    // carries 10, so the gap shows which frame was lost.
    for (std::uint64_t number = 1; number <= 500; ++number) {
        if (number % 10 == 0) continue;  // dropped
        const Bytes& frame = received[index++];
        EXPECT_EQ(frame[3], static_cast<std::uint8_t>(number - 1));
        // Frames 7, 14, 21 and so on fail the check, yet their counter byte is still right. Frame
        // 70 meets both faults and is simply dropped.
        EXPECT_EQ(isValidMainModelFrame(frame), number % 7 != 0) << "frame number " << number;
    }
}

TEST_F(MainModelStreaming, SplitFramesArriveWhole) {
    Faults faults;
    faults.splitFrames = true;
    open(faults);
    switchRaw(true);
    // Enough for 50 frames of 2 ms each.
    sim_->advance(100ms);
    for (const Bytes& frame : frames(50)) EXPECT_TRUE(isValidMainModelFrame(frame));
}

TEST_F(MainModelStreaming, ChannelClosesMidStream) {
    Faults faults;
    faults.closeAfterFrames = 100;
    open(faults);
    switchRaw(true);
    sim_->advance(1s);
    // The second would have held 500 frames, but the channel ends after 100. They must be read
    // before the next check, because unread bytes would hide the close.
    EXPECT_EQ(frames(100).size(), 100u);
    EXPECT_TRUE(data_->closedByPeer());
}

// Covers refusal set before the start as well as refusal switched on and off while the simulator
// runs.
TEST(MainModelChannels, RefusedChannelsFailToConnectUntilServedAgain) {
    HeadsetConfig headset = headsetOf(Family::Strova, kAddress);
    headset.faults.refusedChannels = {kCommandChannel};
    SimulatorFixture sim(configOf(headset));
    int error = 0;
    EXPECT_FALSE(sim.rfcomm(kAddress, kCommandChannel, &error));
    EXPECT_NE(error, 0);
    // Refusing one channel leaves the headset's other channel reachable.
    EXPECT_TRUE(sim.rfcomm(kAddress, kDataChannel));
    EXPECT_FALSE(sim.rfcomm(kAddress, 2));  // never served

    sim.simulator.setFaults(kAddress, {});
    EXPECT_TRUE(sim.rfcomm(kAddress, kCommandChannel));
    Faults refuseData;
    refuseData.refusedChannels = {kDataChannel};
    // This channel accepted a connection earlier in the test, so the new fault has to act on later
    // connects.
    sim.simulator.setFaults(kAddress, refuseData);
    EXPECT_FALSE(sim.rfcomm(kAddress, kDataChannel));
}

}  // namespace
}  // namespace ostrelle::sim::test
