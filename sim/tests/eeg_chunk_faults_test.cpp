// The EEG-chunk faults of the main model's GATT link: which chunks of a metrics session a subscribed client
// receives, compared with the chunks the same frames make without faults.
#include <gtest/gtest.h>

#include <functional>

#include "gatt_client.hpp"
#include "ostrelle_sim/wire.hpp"

namespace ostrelle::sim::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
constexpr std::uint64_t kAddress = 0x001A7DDA7114;
const Bytes kStartSession{0x09, 0x9A, 0x03, 0x35, 0x04};

// Clean chunks, the first at [1]; [0] is unused so that the rows read as chunk numbers.
using Chunks = std::vector<Bytes>;

struct ChunkCase {
    const char* name;
    json chunks;
    std::size_t payload;  // per chunk; 60 makes three chunks a frame (60, 60, 8)
    std::size_t frames;
    std::function<Chunks(const Chunks& clean)> expected;
    friend void PrintTo(const ChunkCase& value, std::ostream* out) { *out << value.name; }
};

Chunks numbered(const Chunks& clean, std::initializer_list<std::size_t> numbers) {
    Chunks chunks;
    for (std::size_t number : numbers) chunks.push_back(clean.at(number));
    return chunks;
}

Bytes withLength(Bytes chunk, std::uint8_t length) {
    chunk[wire::kEegChunkLengthAt] = length;
    return chunk;
}

// The chunk with `extra` more payload bytes, its length byte counting them up to 255.
Bytes withExtra(Bytes chunk, std::size_t extra) {
    chunk.insert(chunk.end(), extra, 0xEE);
    const auto length = static_cast<std::uint8_t>(std::min<std::size_t>(chunk.size() - wire::kEegChunkHeaderSize, 255));
    return withLength(std::move(chunk), length);
}

bool isEegChunk(const Bytes& value) { return value.size() >= 4 && value[2] == 0x03 && value[3] == 0x84; }

class EegChunkFaults : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(EegChunkFaults, ShapeTheChunksBySequenceNumber) {
    const ChunkCase& param = GetParam();
    HeadsetConfig headset = bleHeadset(kAddress, parseFaults({{"chunks", param.chunks}}));
    headset.chunkPayload = param.payload;
    SimulatorFixture sim(configOf(headset));
    Chunks clean{{}};
    for (std::size_t frame = 0; frame < param.frames; ++frame)
        for (Bytes& chunk : wire::eegChunks(sim.simulator.headset(kAddress).metricsFrame(frame), param.payload))
            clean.push_back(std::move(chunk));
    const Chunks expected = param.expected(clean);

    GattClient client(sim, kAddress);
    ASSERT_EQ(client.subscribe(gatt_handle::kData), 0);
    ASSERT_EQ(client.write(gatt_handle::kCommand, kStartSession), 0);
    sim.advance(250ms * param.frames);  // four frames a second
    Chunks received;
    while (received.size() < expected.size()) {
        const auto message = client.next();
        ASSERT_TRUE(message) << "after " << received.size() << " chunks";
        const auto* notification = std::get_if<link::Notification>(&*message);
        if (notification && isEegChunk(notification->value)) received.push_back(notification->value);
    }
    EXPECT_EQ(received, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EegChunkFaults,
    ::testing::Values(
        ChunkCase{"none", json::object(), 60, 2,
                  [](const Chunks& c) {
                      return numbered(c, {1, 2, 3, 4, 5, 6});
                  }},
        ChunkCase{"drop",
                  {{"drop_every", 4}},
                  60,
                  3,
                  [](const Chunks& c) {
                      return numbered(c, {1, 2, 3, 5, 6, 7, 9});
                  }},
        ChunkCase{"duplicate",
                  {{"duplicate_every", 3}},
                  60,
                  3,
                  [](const Chunks& c) {
                      return numbered(c, {1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9});
                  }},
        ChunkCase{"swap",
                  {{"swap_every", 2}},
                  60,
                  3,
                  [](const Chunks& c) {
                      return numbered(c, {1, 3, 2, 5, 4, 7, 6, 9, 8});
                  }},
        // A chunk held back waits for the next chunk that goes out, and that one is not held back in turn.
        ChunkCase{"swap_over_a_drop",
                  {{"swap_every", 2}, {"drop_every", 3}},
                  60,
                  3,
                  [](const Chunks& c) {
                      return numbered(c, {1, 4, 2, 5, 7});
                  }},
        ChunkCase{"wrong_length_byte",
                  {{"length_every", 2}, {"length", 200}},
                  60,
                  2,
                  [](const Chunks& c) {
                      return Chunks{c[1], withLength(c[2], 200), c[3], withLength(c[4], 200),
                                    c[5], withLength(c[6], 200)};
                  }},
        // Each frame's chunks add up to 130 payload bytes.
        ChunkCase{
            "bytes_past_128",
            {{"extra_every", 3}, {"extra_bytes", 2}},
            60,
            2,
            [](const Chunks& c) { return Chunks{c[1], c[2], withExtra(c[3], 2), c[4], c[5], withExtra(c[6], 2)}; }},
        ChunkCase{"chunk_longer_than_128",
                  {{"extra_every", 1}, {"extra_bytes", 20}},
                  128,
                  2,
                  [](const Chunks& c) {
                      return Chunks{withExtra(c[1], 20), withExtra(c[2], 20)};
                  }},
        ChunkCase{"length_byte_stops_at_255",
                  {{"extra_every", 2}, {"extra_bytes", 200}},
                  128,
                  2,
                  [](const Chunks& c) {
                      return Chunks{c[1], withExtra(c[2], 200)};
                  }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace ostrelle::sim::test
