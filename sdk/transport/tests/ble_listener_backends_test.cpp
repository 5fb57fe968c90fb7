// The metrics listener over Bluetooth LE against the simulated main model, through each Bluetooth backend:
// its channels opened, a command answered, metrics frames reaching the connection's streamers, the channels
// closed; and a link that ends by itself (the headset's, or through BlueZ bluetoothd leaving the bus) ending
// the connection as failed, with the waiting command released and every frame that came before it kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>

#include "callback_texts.hpp"
#include "capturing_streamer.hpp"
#include "headset_backends.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "ostrelle_test/wait_until.hpp"
#include "protocols/protocol_strova.hpp"
#include "protocols/strova_p2_data_packet.hpp"
#include "records/connection.hpp"
#include "records/connection_table.hpp"
#include "simulated_headset.hpp"
#include "transport/ble_listener.hpp"

namespace ostrelle::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

constexpr std::uint64_t kStrova = 0x020E57000001;
constexpr const char* kId = "02:0E:57:00:00:01";
constexpr auto kBoundedWait = 10s;
const Bytes kGetClock{0x09, 0x9A, 0x03, 0x32};
const Bytes kStartSession{0x09, 0x9A, 0x03, 0x35, 0x04};
// At 4 metrics frames a second, the first due 250 ms after the session's start.
constexpr auto kStreamTime = 750ms;
constexpr std::size_t kFramesInStreamTime = 3;

platform::PlatformTimings quickTimings() {
    platform::PlatformTimings timings;
    timings.gattServicesRetryPause = 1ms;
    timings.bleResponseWait = 20s;  // a command ends by its answer or the link, never by this wait
    return timings;
}

// The listener over one simulated main model (Bluetooth LE only), its connection in the table with a streamer.
class BleListenerBackendTest : public ::testing::Test {
protected:
    virtual Backend backend() const = 0;

    void SetUp() override {
        ostrelle_test::RecordedCallbacks::instance().clear();
        ConnectionTable& table = ConnectionTable::instance();
        ASSERT_TRUE(table.insert(std::make_unique<Connection>(ConnectionStatus::Connected, kId, ConnectOptions{})));
        ASSERT_TRUE(table.appendStreamer(kId, streamer_));
    }
    void TearDown() override {
        listener_.reset();
        ConnectionTable::instance().extract(kId);
    }

    void start(std::function<void(sim::HeadsetConfig&)> shape = {},
               platform::PlatformTimings timings = quickTimings()) {
        auto config = headset(sim::Family::Strova, kStrova);
        config.rfcomm = false;
        config.ble = true;
        config.osConnected = false;  // idle until the adapter connects it: its disconnect then ends the link
        if (shape) shape(config);
        backend_ = std::make_unique<HeadsetBackend>(backend(), std::vector{config}, timings);
        listener_ = std::make_unique<WindowsBLEListener>(std::make_shared<ProtocolStrova>(), backend_->platform());
    }
    // Opens both channels, as the connect procedure does.
    void open() {
        ASSERT_TRUE(listener_->openCommandChannel(connection_)) << backend_->bluetoothdLog();
        ASSERT_TRUE(listener_->openDataChannel(kId, connection_, [](const std::uint8_t*, std::int32_t) {}));
    }
    sim::Headset& simulated() { return backend_->headset(kStrova); }
    // Starts the session and lets the headset send its first frames, all of them delivered as packets.
    void streamFrames() {
        ASSERT_EQ(listener_->sendCommand(kStartSession), (Bytes{0x09, 0x9A, 0x03, 0x35, 0xF1}));
        backend_->clock().advance(kStreamTime);
        ASSERT_TRUE(ostrelle_test::waitUntil([&] { return streamer_->packets().size() >= kFramesInStreamTime; }))
            << streamer_->packets().size() << " packets\n"
            << backend_->bluetoothdLog();
    }
    // The frames the packets carry, in order.
    std::vector<std::array<std::uint8_t, 128>> deliveredFrames() const {
        std::vector<std::array<std::uint8_t, 128>> frames;
        for (const auto& [packet, thread] : streamer_->packets()) {
            const auto* metrics = dynamic_cast<const ProtocolStrovaP2DataPacket*>(packet.get());
            if (metrics) frames.push_back(metrics->frameBytes());
        }
        return frames;
    }
    std::vector<std::array<std::uint8_t, 128>> firstFramesOfTheHeadset(std::size_t count) {
        std::vector<std::array<std::uint8_t, 128>> frames;
        for (std::uint64_t index = 0; index < count; ++index) frames.push_back(simulated().metricsFrame(index));
        return frames;
    }

    // A get-clock command that the headset leaves unanswered, waiting when `cut` ends the link mid-stream: the
    // command is released, the connection ends as failed and says so, and the frames that came before stay.
    void expectTheLinkEndedWhileACommandWaited(const std::function<void()>& cut) {
        const std::string discarded = "unsolicited notification discarded (awaiting command response)";
        start([](sim::HeadsetConfig& config) {
            config.faults.withhold.keys = {0x0332};
            // Where the answer would have been, another command's: it comes after the write's response, so once
            // the listener has discarded it the command is written and waits for its answer.
            sim::Injection otherAnswer;
            otherAnswer.channel = sim::CommandChannel::Gatt;
            otherAnswer.bytes = {0x09, 0x9A, 0x03, 0x49, 0x00, 0x00, 0x00, 0x00};
            otherAnswer.after = 0x0332;
            config.faults.inject.push_back(otherAnswer);
        });
        open();
        streamFrames();
        auto waiting = std::async(std::launch::async, [&] { return listener_->sendCommand(kGetClock); });
        ASSERT_TRUE(ostrelle_test::waitUntil([&] {
            const Texts lines = statusTexts();
            return std::find(lines.begin(), lines.end(), discarded) != lines.end();
        })) << "the command was not written\n"
            << backend_->bluetoothdLog();
        log_.clear();
        ostrelle_test::RecordedCallbacks::instance().clear();
        cut();

        ASSERT_EQ(waiting.wait_for(kBoundedWait), std::future_status::ready) << backend_->bluetoothdLog();
        EXPECT_EQ(waiting.get(), std::nullopt);
        // The command is released first; the connection's end and its report follow on the platform's thread.
        ASSERT_TRUE(ostrelle_test::waitUntil([] { return !notificationTexts().empty(); }));
        EXPECT_TRUE(log_.contains("WindowsMetricListener: the Bluetooth LE link was lost"));
        EXPECT_TRUE(
            log_.contains("WindowsMetricListener: sendCommand ended without a response, the channels were closed"));
        EXPECT_EQ(ConnectionTable::instance().statusOf(kId), ConnectionStatus::Failed);
        EXPECT_EQ(statusTexts(), Texts{"connection lost"});
        EXPECT_EQ(notificationTexts(), Texts{"error: Unexpected error, please detach and try again"});
        EXPECT_EQ(deliveredFrames(), firstFramesOfTheHeadset(kFramesInStreamTime));

        EXPECT_EQ(listener_->sendCommand(kGetClock), std::nullopt);
        EXPECT_TRUE(log_.contains("WindowsMetricListener: sendCommand called but not connected"));
        EXPECT_TRUE(listener_->closeChannels());
        EXPECT_TRUE(simulated().waitForOpenChannels(sim::CommandChannel::Gatt, 0, kBoundedWait));
    }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    std::shared_ptr<CapturingStreamer> streamer_ = std::make_shared<CapturingStreamer>();
    Connection connection_{ConnectionStatus::Connecting, kId, ConnectOptions{}};
    std::unique_ptr<HeadsetBackend> backend_;
    std::unique_ptr<WindowsBLEListener> listener_;
};

class BleListenerThroughBackend : public BleListenerBackendTest, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Backends, BleListenerThroughBackend, kBothBackends, backendTestName);

class BleListenerThroughBluez : public BleListenerBackendTest {
protected:
    Backend backend() const override { return Backend::Bluez; }
};

TEST_P(BleListenerThroughBackend, OpensAnswersStreamsMetricsAndCloses) {
    start();
    open();
    EXPECT_TRUE(log_.contains("WindowsMetricListener: connection established and notify subscribed"));
    EXPECT_EQ(listener_->sendCommand(kGetClock),
              (Bytes{0x09, 0x9A, 0x03, 0x32, 0xF1, 0x00, 0xF1, 0x53, 0x65, 0x00, 0x00}))
        << backend_->bluetoothdLog();
    streamFrames();
    EXPECT_EQ(deliveredFrames(), firstFramesOfTheHeadset(kFramesInStreamTime));

    EXPECT_TRUE(listener_->closeChannels());
    EXPECT_TRUE(simulated().waitForOpenChannels(sim::CommandChannel::Gatt, 0, kBoundedWait));
    EXPECT_EQ(ConnectionTable::instance().statusOf(kId), ConnectionStatus::Connected);
    EXPECT_FALSE(log_.contains("WindowsMetricListener: the Bluetooth LE link was lost"));
    EXPECT_TRUE(notificationTexts().empty());
}

TEST_P(BleListenerThroughBackend, TheHeadsetsLinkLostMidStreamEndsTheConnectionAsFailed) {
    expectTheLinkEndedWhileACommandWaited([&] { ASSERT_TRUE(simulated().dropLink(sim::CommandChannel::Gatt)); });
}

TEST_F(BleListenerThroughBluez, BluetoothdLeavingMidStreamEndsTheConnectionAsFailed) {
    expectTheLinkEndedWhileACommandWaited([&] { backend_->bluez()->stopBluetoothd(); });
}

TEST_F(BleListenerThroughBluez, ServicesThatNeverResolveFailTheCommandChannel) {
    platform::PlatformTimings timings = quickTimings();
    timings.bleConnectWait = 300ms;
    start({}, timings);
    backend_->bluez()->setResolveServices(sim::formatAddress(kStrova), false);
    log_.clear();
    EXPECT_FALSE(listener_->openCommandChannel(connection_));
    EXPECT_TRUE(log_.contains("WindowsMetricListener: openCommandChannel WinRT error: 0x800705b4"))
        << backend_->bluetoothdLog();
    EXPECT_FALSE(listener_->openDataChannel(kId, connection_, [](const std::uint8_t*, std::int32_t) {}));
    EXPECT_TRUE(log_.contains("WindowsMetricListener: openDataChannel called but not connected"));
    EXPECT_TRUE(simulated().waitForOpenChannels(sim::CommandChannel::Gatt, 0, kBoundedWait));
}

}  // namespace
}  // namespace ostrelle::test
