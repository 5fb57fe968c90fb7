// The RFCOMM client against the simulated main model, through each Bluetooth backend: its command and data
// channels opened by number, a command answered, raw frames streaming, and a link that ends by itself
// reported once as lost, after every byte that came before it.
#include <gtest/gtest.h>

#include <mutex>

#include "headset_backends.hpp"
#include "ostrelle_sim/wire.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/wait_until.hpp"
#include "scripted_platform.hpp"
#include "simulated_headset.hpp"
#include "transport/bluetooth_address.hpp"
#include "transport/bluetooth_client.hpp"
#include "transport/command_bytes.hpp"

namespace ostrelle::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
constexpr std::uint64_t kStrova = 0x020E57000001;
constexpr std::size_t kFrameSize = sim::wire::kStrovaFrameSize;
// At 500 frames a second, the first due 2 ms after the channel opened: 20 ms of the headset's clock make 10.
constexpr auto kStreamTime = 20ms;
constexpr std::size_t kFramesInStreamTime = 10;

// What the client delivered: the data bytes in order, and the lost-link reports with how many bytes had
// been delivered when each came.
class Deliveries {
public:
    DataCallback data() {
        return [this](const std::uint8_t* bytes, std::int32_t length) {
            std::lock_guard lock(mutex_);
            bytes_.insert(bytes_.end(), bytes, bytes + length);
        };
    }
    LinkLostCallback lost() {
        return [this] {
            std::lock_guard lock(mutex_);
            lostAt_.push_back(bytes_.size());
        };
    }
    Bytes bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::vector<std::size_t> lostAt() const {
        std::lock_guard lock(mutex_);
        return lostAt_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        bytes_.clear();
        lostAt_.clear();
    }

private:
    mutable std::mutex mutex_;
    Bytes bytes_;
    std::vector<std::size_t> lostAt_;
};

class BluetoothClientThroughBackend : public ::testing::TestWithParam<Backend> {
protected:
    // The main model streaming raw frames on its data channel (25) from the moment it opens, its command
    // channel on 3, so that the scan meets two channels that are not served first.
    void start(sim::HeadsetConfig config = headset(sim::Family::Strova, kStrova)) {
        config.commandChannel = 3;
        config.faults.alreadyStreaming = true;
        platform::PlatformTimings timings = quickTimings();
        timings.commandResponseWait = 20s;  // a missed answer fails the test instead of timing out quietly
        client_.reset();
        backend_.reset();  // one simulator at a time: the RFCOMM shim knows one folder
        deliveries_.clear();
        backend_ = std::make_unique<HeadsetBackend>(GetParam(), std::vector{config}, timings);
        client_ = std::make_unique<BluetoothClient>(backend_->platform());
    }
    sim::Headset& simulated() { return backend_->headset(kStrova); }
    // Opens both channels and lets the headset stream kFramesInStreamTime frames, all of them delivered.
    void openAndStream() {
        ASSERT_TRUE(client_->openCommandChannel(id_));
        ASSERT_TRUE(client_->openDataChannel(id_, deliveries_.data(), {25}, deliveries_.lost()));
        ASSERT_TRUE(simulated().waitForDataChannels(1, 10s));
        backend_->clock().advance(kStreamTime);
        ASSERT_TRUE(ostrelle_test::waitUntil([&] {
            return deliveries_.bytes().size() >= kFramesInStreamTime * kFrameSize;
        })) << deliveries_.bytes().size()
            << " bytes delivered\n"
            << backend_->bluetoothdLog();
    }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    const std::string id_ = formatBluetoothAddress(kStrova);
    Deliveries deliveries_;  // outlives the client, whose reader feeds it
    std::unique_ptr<HeadsetBackend> backend_;
    std::unique_ptr<BluetoothClient> client_;
};
INSTANTIATE_TEST_SUITE_P(Backends, BluetoothClientThroughBackend, kBothBackends, backendTestName);

TEST_P(BluetoothClientThroughBackend, OpensItsChannelsByNumberAnswersAndStreams) {
    start();
    log_.clear();
    ASSERT_NO_FATAL_FAILURE(openAndStream());
    // Channels 1 and 2 are not served: both backends say so with the same error.
    EXPECT_EQ(log_.count("Connect failed on channel, error: " + std::to_string(ENOENT)), 2u);

    const auto battery = client_->sendCommand(GET_BATTERY_LEVEL_COMMAND);
    ASSERT_TRUE(battery) << backend_->bluetoothdLog();
    ASSERT_EQ(battery->size(), 10u);
    EXPECT_EQ((*battery)[8], 0xF1);
    EXPECT_EQ((*battery)[9], 87);
    EXPECT_EQ(simulated().commandLog().size(), 1u);

    const Bytes delivered = deliveries_.bytes();
    EXPECT_EQ(delivered.size(), kFramesInStreamTime * kFrameSize);
    for (std::size_t at = 0; at < delivered.size(); at += kFrameSize)
        EXPECT_EQ(delivered[at], sim::wire::kSyncByte) << "frame at byte " << at;
    EXPECT_TRUE(client_->isStreaming());

    EXPECT_TRUE(client_->closeAllChannels());
    EXPECT_FALSE(client_->isStreaming());
    EXPECT_TRUE(simulated().waitForOpenChannels(sim::CommandChannel::Framed, 0, 10s));
    EXPECT_TRUE(simulated().waitForOpenChannels(sim::CommandChannel::DataChannel, 0, 10s));
    EXPECT_TRUE(deliveries_.lostAt().empty()) << "our own close taken for a lost link";
}

// However the link ends by itself, the loss is reported once, after every byte the headset sent before it.
TEST_P(BluetoothClientThroughBackend, ALinkThatEndsByItselfIsReportedOnceAfterEverythingBeforeIt) {
    const Bytes tail{0x5A, 0x5A, 0x01, 0x02, 0x03};  // written by the headset right before its link goes
    struct Case {
        const char* name;
        std::size_t closeAfterFrames;  // the headset closes its data channel after that many frames
        std::vector<sim::CommandChannel> dropped;
        bool sendsTail;
        const char* line;
    };
    const std::vector<Case> cases{
        {"the headset closes its data channel", kFramesInStreamTime, {}, false, "Data channel closed by peer"},
        {"the data link drops", 0, {sim::CommandChannel::DataChannel}, true, "Data channel closed by peer"},
        {"the command link drops", 0, {sim::CommandChannel::Framed}, false, "Command channel closed by peer"},
        {"the whole link drops",
         0,
         {sim::CommandChannel::Framed, sim::CommandChannel::DataChannel},
         true,
         "Command channel closed by peer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = headset(sim::Family::Strova, kStrova);
        config.faults.closeAfterFrames = c.closeAfterFrames;
        start(config);
        log_.clear();
        ASSERT_NO_FATAL_FAILURE(openAndStream());
        if (c.sendsTail) {
            sim::Injection injection;
            injection.channel = sim::CommandChannel::DataChannel;
            injection.bytes = tail;
            simulated().inject(injection);  // written before inject returns
        }
        for (const auto link : c.dropped) ASSERT_TRUE(simulated().dropLink(link)) << sim::channelName(link);

        ASSERT_TRUE(ostrelle_test::waitUntil([&] { return !deliveries_.lostAt().empty(); }))
            << backend_->bluetoothdLog();
        const Bytes delivered = deliveries_.bytes();
        const std::size_t frameBytes = kFramesInStreamTime * kFrameSize;
        ASSERT_EQ(delivered.size(), frameBytes + (c.sendsTail ? tail.size() : 0));
        for (std::size_t at = 0; at < frameBytes; at += kFrameSize)
            EXPECT_EQ(delivered[at], sim::wire::kSyncByte) << "frame at byte " << at;
        EXPECT_EQ(Bytes(delivered.begin() + static_cast<std::ptrdiff_t>(frameBytes), delivered.end()),
                  c.sendsTail ? tail : Bytes{});
        EXPECT_EQ(deliveries_.lostAt(), std::vector<std::size_t>{delivered.size()});
        EXPECT_TRUE(log_.contains(c.line));
        EXPECT_FALSE(client_->isStreaming());
        EXPECT_TRUE(client_->closeAllChannels());
        EXPECT_EQ(deliveries_.lostAt().size(), 1u);
        EXPECT_TRUE(simulated().waitForOpenChannels(sim::CommandChannel::DataChannel, 0, 10s));
    }
}

}  // namespace
}  // namespace ostrelle::test
