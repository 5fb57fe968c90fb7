// The receive path: queued chunks are cut into sensor-quality messages, command responses and data
// frames, whatever the chunk boundaries and the noise between them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "fake_listener.hpp"
#include "ostrelle_sim/wire.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "protocols/protocol_pavik.hpp"
#include "protocols/protocol_strova.hpp"
#include "protocols/strova_data_packet.hpp"
#include "records/connection_table.hpp"
#include "streamers/streamer.hpp"
#include "transport/command_event_handler.hpp"
#include "transport/event_bus.hpp"

namespace ostrelle::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Feeds encoded simulator frames, noise and partial frames to a FakeListener and compares what
// comes out. Tests that call processReceiveBuffer do so on their own thread and read the results
// as soon as it returns; the last two go through appendReceivedData and runReceiveLoop, where a
// stop request ends the loop. Packets leave by the listener's delivery function or, with that
// cleared, through the connection table to its streamers, while command responses leave by the
// event bus. Bus and table are process-wide and the tests share one device id, so subscriptions
// and table records are taken back before a test ends.
constexpr const char* kDeviceId = "00:1A:7D:DA:71:13";

// The counter goes in twice: as the sequence number from which gaps are noticed, and as the first
// EEG value.
Bytes strovaFrame(std::uint8_t counter) {
    sim::wire::StrovaFrame frame;
    frame.counter = counter;
    frame.eeg[0] = counter;
    return sim::wire::encode(frame);
}
Bytes pavikFrame() { return sim::wire::encode(sim::wire::PavikFrame{}); }
const Bytes kBatteryResponse{0xF6, 0x05, 0xF1, 0x00, 0x00, 0xAE, 0x42};
const Bytes kSensorQuality{0x09, 0x9A, 0x03, 0xE1, 0x02, 0x01};

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
// Copies the bytes from `from` up to, but not including, `from + count`. Nothing checks the range,
// so the sum must not exceed the size. With a 63-byte frame, take(frame0, 20, 43) gives bytes 20
// to 62.
Bytes take(const Bytes& bytes, std::size_t from, std::size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// What left the receive path, in order: packets and published responses as short texts.
std::string describe(const Packet& packet) {
    // Sensor-quality packets have this same class, so the type text has to be tested before the
    // counter is used. A packet of another protocol fails the cast and falls through to the plain
    // "frame".
    if (const auto* strova = dynamic_cast<const ProtocolStrovaDataPacket*>(&packet)) {
        if (strova->packetType == "sensorQuality") {
            return fmt::format("quality {} {}", strova->rawEeg[0], strova->rawEeg[1]);
        }
        return fmt::format("{} {}", strova->interpolated ? "interpolated" : "frame", strova->counter);
    }
    return "frame";
}

struct ReceiveCase {
    const char* name;
    bool strova;
    SessionType session;
    // Each element goes into its own processReceiveBuffer call with the same buffer, so a cut
    // between two elements tests that leftover bytes are kept.
    std::vector<Bytes> chunks;
    std::vector<std::string> expected;
    // The count must match exactly. An empty list checks nothing about the log.
    std::vector<std::pair<std::string, std::size_t>> logLines;  // message and how often
};

TEST(ReceivePath, CutsTheStreamWhateverTheChunksAndTheNoise) {
    auto& log = ostrelle_test::installLogCapture();
    const Bytes frame0 = strovaFrame(0), frame1 = strovaFrame(1), frame3 = strovaFrame(3), pavik = pavikFrame();
    const Bytes noise{0x00, 0x13, 0x55};
    const Bytes pavikWithResponse = join({pavik, kBatteryResponse, pavik});

    // Discards are counted per byte: three bytes of noise and two more make five, one logged at
    // once and "4 more" later, and the six sensor-quality bytes give one and "5 more". In the
    // split response, 88 is the Pavik frame's length, so the cut at 92 leaves four of the
    // response's seven bytes in the first chunk. In the last row the step from counter 0 to 3
    // yields 1 and 2 before 3 itself.
    const std::vector<ReceiveCase> cases = {
        {"garbage between frames",
         true,
         SessionType::Raw,
         {join({noise, frame0, take(noise, 0, 2), frame1})},
         {"frame 0", "frame 1"},
         {{"Buffer doesn't start with data sync byte, discarding 1 byte", 1},
          {"Buffer doesn't start with data sync byte, discarding 1 byte (4 more since the last time it was logged)",
           1}}},
        {"two frames and the start of a third",
         true,
         SessionType::Raw,
         {join({frame0, frame1, take(frame3, 0, 10)})},
         {"frame 0", "frame 1"},
         {{"Buffer too small for data packet. Need 63, have 10", 1}}},
        {"a frame split over chunks",
         true,
         SessionType::Raw,
         {take(frame0, 0, 20), take(frame0, 20, 43)},
         {"frame 0"},
         {}},
        {"a response between frames",
         false,
         SessionType::Raw,
         {pavikWithResponse},
         {"frame", "response F6 05 F1 00 00 AE 42", "frame"},
         {}},
        {"a response split over two chunks",
         false,
         SessionType::Raw,
         {take(pavikWithResponse, 0, 88 + 4), take(pavikWithResponse, 92, pavikWithResponse.size() - 92)},
         {"frame", "response F6 05 F1 00 00 AE 42", "frame"},
         {}},
        {"sensor quality in a metrics session",
         true,
         SessionType::Metrics,
         {join({kSensorQuality, frame0})},
         {"quality 2 1", "frame 0"},
         {{"SensorQuality: left=2 right=1", 1}}},
        {"sensor quality bytes in a raw session are noise",
         true,
         SessionType::Raw,
         {join({kSensorQuality, frame0})},
         {"frame 0"},
         {{"Buffer doesn't start with data sync byte, discarding 1 byte", 1},
          {"Buffer doesn't start with data sync byte, discarding 1 byte (5 more since the last time it was logged)",
           1}}},
        {"interpolated packets before their packet",
         true,
         SessionType::Raw,
         {frame0, frame3},
         {"frame 0", "interpolated 1", "interpolated 2", "frame 3"},
         {}},
    };

    // Protocol, listener, connection and buffer are made anew for each row, so no last counter,
    // leftover byte or held-back log count reaches the next one.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<QuorvaneProtocol> protocol;
        if (row.strova) protocol = std::make_shared<ProtocolStrova>();
        else protocol = std::make_shared<ProtocolPavik>();
        // Repeated framing lines are held back and counted; the count is written when the listener goes.
        auto listener = std::make_unique<FakeListener>(protocol);
        ConnectOptions options;
        options.sessionType = row.session;
        Connection connection(ConnectionStatus::Connected, kDeviceId, options);

        std::vector<std::string> seen;
        // Responses and packets are appended to the same vector, which is what lets a row check
        // their order relative to each other. The handler runs before processReceiveBuffer
        // returns, so no waiting is needed.
        const auto subscription =
            EventBus::getInstance().subscribe(commandResponseEventName(kDeviceId), [&](const Bytes& response) {
                std::string text = "response";
                for (auto byte : response) text += fmt::format(" {:02X}", byte);
                seen.push_back(text);
            });
        listener->setPacketDelivery(
            [&](const std::shared_ptr<Packet>& packet, Connection&) { seen.push_back(describe(*packet)); });
        // Drops lines written during set-up, since the counts below are exact.
        log.clear();

        ReceiveBuffer buffer;
        // Chunk times count in units of 100 ns: 20'000 of them make the 2 ms step below.
        std::int64_t time = 17'000'000'000'000'000;
        for (const auto& chunk : row.chunks) {
            time += 20'000;  // 2 ms, one main-model frame period
            listener->processReceiveBuffer(ReceivedChunk{time, chunk}, buffer, connection);
        }
        // Has to come before the log is checked, because destroying the listener writes the "more
        // since the last time" lines.
        listener.reset();
        EXPECT_EQ(seen, row.expected);
        for (const auto& [message, count] : row.logLines) EXPECT_EQ(log.count(message), count) << message;
        // The handler holds a reference to this row's `seen`, and the bus outlives the row. Left
        // subscribed, it would write to a destroyed vector when the next row publishes a response
        // for the same device.
        EventBus::getInstance().unsubscribe(commandResponseEventName(kDeviceId), subscription);
    }
}

// Collects what the receive path hands to a connection's streamers.
class CollectingStreamer : public Streamer {
public:
    CollectingStreamer() : Streamer("CollectingStreamer", liveStatuses()) {}
    // Appends without a lock, which is enough because the packets are handed over on the thread
    // that calls processReceiveBuffer.
    void handlePacket(const std::shared_ptr<Packet>& packet) override { seen.push_back(describe(*packet)); }
    void flush() override {}
    std::vector<std::string> seen;
};

TEST(ReceivePath, PacketsReachTheStreamersOfTheRecordInTheTable) {
    ostrelle_test::installLogCapture();
    auto& table = ConnectionTable::instance();
    // The table takes ownership of the connection, so the test works on it through the reference
    // from find() further down.
    table.insert(std::make_unique<Connection>(ConnectionStatus::Connected, kDeviceId, ConnectOptions{}));
    auto streamer = std::make_shared<CollectingStreamer>();
    ASSERT_TRUE(table.appendStreamer(kDeviceId, streamer));

    FakeListener listener(std::make_shared<ProtocolStrova>());
    listener.setPacketDelivery(nullptr);  // the product's road
    ReceiveBuffer buffer;
    Connection& record = *table.find(kDeviceId);
    // The first frame sets the starting counter, so nothing is interpolated before 7. The step
    // from 7 to 9 then adds one packet, 8, although both frames come in one chunk.
    listener.processReceiveBuffer(ReceivedChunk{1, join({strovaFrame(7), strovaFrame(9)})}, buffer, record);
    EXPECT_EQ(streamer->seen, (std::vector<std::string>{"frame 7", "interpolated 8", "frame 9"}));
    // The returned record is dropped, which ends the connection, so `record` must not be used
    // after this. Without the call the device id would stay in the table for later tests in the
    // process.
    table.extract(kDeviceId);
}

TEST(ReceivePath, SensorQualityPacketCarriesTheChunkTimeAndLevels) {
    ostrelle_test::installLogCapture();
    FakeListener listener(std::make_shared<ProtocolStrova>());
    ConnectOptions options;
    // Needed for the six bytes to be taken as a message; in a raw session they are discarded as
    // noise.
    options.sessionType = SessionType::Metrics;
    Connection connection(ConnectionStatus::Connected, kDeviceId, options);
    ReceiveBuffer buffer;
    listener.processReceiveBuffer(ReceivedChunk{1234, kSensorQuality}, buffer, connection);
    ASSERT_EQ(listener.packets().size(), 1u);
    const auto& packet = dynamic_cast<const ProtocolStrovaDataPacket&>(*listener.packets()[0]);
    // The time is the one given with the chunk, passed on unchanged.
    EXPECT_EQ(packet.bluetoothTimestamp, 1234);
    EXPECT_EQ(packet.rawEeg[0], 2.0f);
    EXPECT_EQ(packet.rawEeg[1], 1.0f);
    // The message carries two levels, left and then right, so the next channel stays at zero.
    EXPECT_EQ(packet.rawEeg[2], 0.0f);
    EXPECT_FALSE(packet.interpolated);
    // An empty buffer shows that the whole message was consumed, with nothing left to disturb the
    // next frame.
    EXPECT_TRUE(buffer.empty());
}

TEST(ReceivePath, QueueTakesOnlyRealChunksAndTheLoopStopsWithChunksStillQueued) {
    ostrelle_test::installLogCapture();
    FakeListener listener(std::make_shared<ProtocolStrova>());
    Connection connection(ConnectionStatus::Connected, kDeviceId, ConnectOptions{});
    const Bytes frame = strovaFrame(0);

    // A null pointer, a zero length and a negative length each leave the queue as it was.
    Listener::appendReceivedData(connection, nullptr, 5);
    Listener::appendReceivedData(connection, frame.data(), 0);
    Listener::appendReceivedData(connection, frame.data(), -1);
    EXPECT_EQ(connection.receiveQueue.size(), 0u);

    Listener::appendReceivedData(connection, frame.data(), static_cast<std::int32_t>(frame.size()));
    Listener::appendReceivedData(connection, frame.data(), static_cast<std::int32_t>(frame.size()));
    // The stop is requested before the loop starts, and the loop runs on this thread, so it has to
    // notice the request by itself to return. It checks for the stop before taking a chunk: both
    // stay queued and no packet is made.
    requestReceiveStop(connection);
    listener.runReceiveLoop(connection);
    EXPECT_TRUE(listener.packets().empty());
    EXPECT_EQ(connection.receiveQueue.size(), 2u);
}

TEST(ReceivePath, LoopFramesChunksFromAnotherThreadUntilStopped) {
    ostrelle_test::installLogCapture();
    FakeListener listener(std::make_shared<ProtocolStrova>());
    Connection connection(ConnectionStatus::Connected, kDeviceId, ConnectOptions{});
    std::thread loop([&] { listener.runReceiveLoop(connection); });

    for (std::uint8_t counter = 0; counter < 20; ++counter) {
        const Bytes frame = strovaFrame(counter);
        // Two deliveries per frame, cut at a different place each time.
        const std::size_t cut = 1u + counter;
        // The cut runs from 1 to 20 in a 63-byte frame, so neither part is ever empty and the loop
        // gets 40 chunks for 20 frames.
        Listener::appendReceivedData(connection, frame.data(), static_cast<std::int32_t>(cut));
        Listener::appendReceivedData(connection, frame.data() + cut, static_cast<std::int32_t>(frame.size() - cut));
    }
    // Bounds the wait, so that missing packets end in a failed size check instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (listener.packets().size() < 20 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Stopping does not drain the queue, so this may come only after the wait for the packets. The
    // join has to follow before the listener and connection used by the thread go out of scope.
    requestReceiveStop(connection);
    loop.join();

    const auto packets = listener.packets();
    ASSERT_EQ(packets.size(), 20u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(dynamic_cast<const ProtocolStrovaDataPacket&>(*packets[i]).counter, i);
    }
}

}  // namespace
}  // namespace ostrelle::test
