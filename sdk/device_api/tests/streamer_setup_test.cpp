/*
 * Checks the functions that add streamers to a device's connection record and the text sent for a
 * batch of packets. Most tests attach a record to the fixture's ConnectionTable, call the setup
 * functions on it, and then read back the streamer names, the captured log or the recorded
 * callbacks. The log and the callbacks are shared between tests, so the fixture clears both before
 * each one. Two probes also check that streamers are destroyed while the connections lock is free:
 * one streamer's destructor asks another thread to take that lock.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "device_api/packet_batch_json.hpp"
#include "device_api/streamer_setup.hpp"
#include "fields_packet.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "protocols/protocol_strova.hpp"
#include "protocols/strova_p2_data_packet.hpp"
#include "streamers/lsl_streamer.hpp"
#include "streamers/packet_delivery.hpp"
#include "streamers/streamer.hpp"

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using ostrelle_test::FieldsPacket;
using ostrelle_test::RecordedCallbacks;

TEST(PacketBatchText, SortedCompactWithFloatsWidenedToDouble) {
    // The null entry is left out of the array instead of becoming a JSON null. Keys are sorted by
    // byte value, so "Z" comes before "a", and 0.1f prints as 0.10000000149011612 because the
    // float is widened to double without rounding back to 0.1.
    const std::vector<std::shared_ptr<Packet>> batch{
        std::make_shared<FieldsPacket>(FieldMap{{"value", 7}, {"counter", 0.1f}, {"kind", std::string("é\"x")}}),
        nullptr,
        std::make_shared<FieldsPacket>(FieldMap{{"b", 2.0f}, {"a", -3}, {"Z", std::numeric_limits<float>::max()}}),
    };
    EXPECT_EQ(buildPacketBatchJson(batch), R"([{"counter":0.10000000149011612,"kind":"é\"x","value":7},)"
                                           R"({"Z":3.4028234663852886e+38,"a":-3,"b":2.0}])");
    EXPECT_EQ(buildPacketBatchJson({nullptr, nullptr}), "[]");
    // 0xC3 starts a two-byte UTF-8 sequence, and nothing follows it here. The text is therefore
    // invalid UTF-8, and the failure must reach the caller as a type_error.
    EXPECT_THROW(buildPacketBatchJson({std::make_shared<FieldsPacket>(FieldMap{{"t", std::string("\xC3")}})}),
                 nlohmann::json::type_error);
}

// Whether another thread can take the connections lock exclusively (setListener on an absent device)
// within a generous bound: a lock held further up the calling thread keeps it waiting. A thread left
// waiting is joined once the operation under test has let the lock go.
class ExclusiveLockProbe {
public:
    explicit ExclusiveLockProbe(ConnectionTable& table) : table_(table) {}
    ~ExclusiveLockProbe() {
        for (auto& thread : threads_) thread.join();
    }
    bool lockFree() {
        // Shared with the thread, because after a timeout this function returns while the thread
        // is still waiting and sets the promise later.
        auto taken = std::make_shared<std::promise<void>>();
        auto done = taken->get_future();
        // The thread is kept, not joined here: if the caller holds the lock, joining would wait
        // for a thread that can't go on until the caller returns.
        threads_.emplace_back([this, taken] {
            table_.setListener("lock probe", nullptr);
            taken->set_value();
        });
        return done.wait_for(10s) == std::future_status::ready;
    }

private:
    ConnectionTable& table_;
    std::vector<std::thread> threads_;
};

class StreamerSetup : public ::testing::Test {
protected:
    void SetUp() override {
        log_.clear();
        RecordedCallbacks::instance().clear();
    }
    void TearDown() override { table_.extract(id_); }
    Connection& attach(ConnectOptions options) {
        // The table takes ownership of the record, so the reference returned is looked up
        // afterwards and holds only while the record stays in the table.
        table_.insert(std::make_unique<Connection>(ConnectionStatus::Connected, id_, std::move(options)));
        return *table_.find(id_);
    }
    std::vector<std::string> streamerNames() {
        std::vector<std::string> names;
        for (const auto& streamer : table_.copyStreamers(id_)) names.push_back(streamer->name);
        return names;
    }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    ConnectionTable table_;
    // Declared after table_ so that it is destroyed first: its destructor joins threads that may
    // still be using the table.
    ExclusiveLockProbe lockProbe_{table_};
    std::string id_ = "12:34:56:78:9A:BC";
};

// The list keeps the order of the setup calls. Both packet loss options are on, yet they share a
// single PacketLossStreamer; the two log lines show that each option was taken up.
TEST_F(StreamerSetup, StreamersRunInTheOrderOfSetup) {
    ConnectOptions options;
    options.enableLsl = true;
    options.savePacketLossForAttachment = true;
    options.savePacketLossPerRecording = true;
    attach(options);
    const auto protocol = std::make_shared<ProtocolStrova>();
    EXPECT_TRUE(setupLslStreamer(table_, id_, protocol));
    EXPECT_TRUE(setupSubscribersStreamer(table_, id_));
    EXPECT_TRUE(setupPacketLossStreamerForAttachment(table_, id_));
    EXPECT_EQ(streamerNames(), (std::vector<std::string>{"LSLStreamer", "SubscribersStreamer", "PacketLossStreamer"}));
    EXPECT_TRUE(log_.contains("LSL Stream setup complete"));
    EXPECT_TRUE(log_.contains("PacketLossStreamer setup for attachment-level tracking (lslCumulativeCounter)"));
    EXPECT_TRUE(log_.contains("PacketLossStreamer setup for per-recording tracking (csvCumulativeCounter)"));
}

// Having nothing to set up counts as success: without the packet loss options the call returns
// true and adds no streamer. A missing record is a failure for all three functions.
TEST_F(StreamerSetup, NoPacketLossStreamerWithoutItsOptionsAndNothingWithoutARecord) {
    attach(ConnectOptions{});
    EXPECT_TRUE(setupPacketLossStreamerForAttachment(table_, id_));
    EXPECT_TRUE(streamerNames().empty());
    EXPECT_TRUE(log_.contains("Packet loss tracking not enabled, skipping packet loss streamer setup"));

    EXPECT_FALSE(setupLslStreamer(table_, "absent", std::make_shared<ProtocolStrova>()));
    EXPECT_FALSE(setupSubscribersStreamer(table_, "absent"));
    EXPECT_FALSE(setupPacketLossStreamerForAttachment(table_, "absent"));
    EXPECT_TRUE(log_.contains("Device not found in connection map"));
    // The two texts differ ("connection map" and "connections"), so neither check can be met by
    // the other's message.
    EXPECT_EQ(log_.count("ERROR: Device not found in connections"), 2u);
}

TEST_F(StreamerSetup, ARefusedStreamDescriptionIsReported) {
    ConnectOptions options;
    options.enableLsl = true;
    attach(options);
    // A protocol that reports zero channels makes the stream setup fail. The failed setup must
    // return false, log the reason and leave no streamer in the record.
    class NoChannels : public ProtocolStrova {
    public:
        std::size_t getLslChannelCount() const override { return 0; }
    };
    EXPECT_FALSE(setupLslStreamer(table_, id_, std::make_shared<NoChannels>()));
    EXPECT_TRUE(streamerNames().empty());
    bool reported = false;
    for (const auto& line : log_.messages())
        reported |= line.rfind("There was an error in the streamer setup: ", 0) == 0;
    EXPECT_TRUE(reported);
}

TEST_F(StreamerSetup, BatchesReachThePageAsOneJsonTextPerBatch) {
    ConnectOptions options;
    options.sessionType = SessionType::Metrics;
    attach(options);
    std::chrono::steady_clock::time_point now{};
    // The clock is captured by reference, so advancing now below moves the streamer's time without
    // any real waiting.
    ASSERT_TRUE(setupSubscribersStreamer(table_, id_, [&] { return now; }));
    std::array<std::uint8_t, 128> frame{};
    // 0x3F000000 is 0.5 as an IEEE single, so this one non-zero byte is enough for the "focus":0.5
    // expected below.
    frame[123] = 0x3F;
    now += 300ms;
    deliverPacket(table_, id_, std::make_shared<ProtocolStrovaP2DataPacket>(frame, 0));
    for (const auto& streamer : table_.copyStreamers(id_)) streamer->flush();  // the batch sent, nothing more
    const auto calls = RecordedCallbacks::instance().callsTo("on_device_data_update");
    // One call in total after both the delivery and the flush: a repeated or an empty batch would
    // fail here, before calls[0] is read.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].deviceId, id_);
    EXPECT_EQ(calls[0].text, R"([{"bluetoothTimestamp":"1970-01-01T00:00:00.000","epochTimestamp":"00:00:00.000",)"
                             R"("focus":0.5,"packetType":"p2"}])");
}

// Records whether the connections lock was free when the streamer was destroyed.
class LockProbe : public Streamer {
public:
    LockProbe(ExclusiveLockProbe& probe, bool& lockWasFree)
        : Streamer("LockProbe", liveStatuses()), probe_(probe), lockWasFree_(lockWasFree) {}
    // Runs on whichever thread drops the last reference. If that thread holds the connections
    // lock, the probe waits out its 10 seconds and records false.
    ~LockProbe() override { lockWasFree_ = probe_.lockFree(); }
    void handlePacket(const std::shared_ptr<Packet>&) override {}
    void flush() override {}

private:
    ExclusiveLockProbe& probe_;
    bool& lockWasFree_;
};

// The flags start as false, so a probe that is never destroyed fails the test as well. The test
// keeps no reference to the probes, which leaves their destruction to the removal itself. The
// SubscribersStreamer between them shows that only matching names go.
TEST_F(StreamerSetup, StreamersAndRecordsAreDestroyedOutsideTheConnectionsLock) {
    attach(ConnectOptions{});
    bool firstFree = false;
    bool secondFree = false;
    table_.appendStreamer(id_, std::make_shared<LockProbe>(lockProbe_, firstFree));
    setupSubscribersStreamer(table_, id_);
    table_.appendStreamer(id_, std::make_shared<LockProbe>(lockProbe_, secondFree));
    EXPECT_EQ(removeStreamers(table_, id_, "LockProbe"), 2u);
    EXPECT_TRUE(firstFree);
    EXPECT_TRUE(secondFree);
    EXPECT_EQ(streamerNames(), (std::vector<std::string>{"SubscribersStreamer"}));

    bool recordFree = false;
    table_.appendStreamer(id_, std::make_shared<LockProbe>(lockProbe_, recordFree));
    // extract hands over the record, and reset destroys it here together with its streamers, so
    // the probe tells whether the lock was already released by then.
    table_.extract(id_).reset();
    EXPECT_TRUE(recordFree);
    EXPECT_EQ(table_.find(id_), nullptr);
}

TEST_F(StreamerSetup, ARemovalWhoseTestThrowsLeavesTheStreamerListAsItWas) {
    attach(ConnectOptions{});
    bool probeFree = false;
    setupSubscribersStreamer(table_, id_);
    table_.appendStreamer(id_, std::make_shared<LockProbe>(lockProbe_, probeFree));
    // Accepts the first streamer for removal and throws on the second, so the exception comes when
    // one entry has already been chosen.
    const auto failOnProbe = [](const std::shared_ptr<Streamer>& streamer) -> bool {
        if (streamer->name == "LockProbe") throw std::runtime_error("cannot tell");
        return true;
    };
    EXPECT_THROW(table_.removeStreamersIf(id_, failOnProbe), std::runtime_error);
    const StreamerList kept = table_.copyStreamers(id_);
    ASSERT_EQ(kept.size(), 2u);
    // A removal that moved entries while still testing them could leave an empty pointer behind.
    // Checked before streamerNames, which dereferences each entry.
    ASSERT_TRUE(kept[0] && kept[1]);
    EXPECT_EQ(streamerNames(), (std::vector<std::string>{"SubscribersStreamer", "LockProbe"}));
    // The exception must also have released the connections lock on its way out.
    EXPECT_TRUE(lockProbe_.lockFree());
}

}  // namespace
}  // namespace ostrelle
