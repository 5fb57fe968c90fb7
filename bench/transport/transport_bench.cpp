// The receive path's framing: main-model frames arriving in 1024-byte chunks (as the RFCOMM reader
// delivers them) cut, decoded and handed on; and a two-byte family's stream with a battery answer
// published between frames.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ostrelle_sim/wire.hpp"
#include "protocols/protocol_pavik.hpp"
#include "protocols/protocol_strova.hpp"
#include "records/connection.hpp"
#include "transport/listener.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

class NullTransport final : public ostrelle::Listener {
public:
    using Listener::Listener;
    bool isStreaming() const override { return true; }
    bool closeChannels() override { return true; }
    bool openDataChannel(const std::string&, ostrelle::Connection&, ostrelle::DataCallback) override { return true; }
    ostrelle::CommandResult sendCommand(const std::vector<std::uint8_t>&) override { return std::nullopt; }
    bool openCommandChannel(ostrelle::Connection&) override { return true; }
};

// A stream of frames cut into 1024-byte chunks; with an answer after every 125th frame when given.
std::vector<Bytes> chunkedStream(const std::vector<Bytes>& frames, const Bytes& answer) {
    Bytes stream;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        stream.insert(stream.end(), frames[i].begin(), frames[i].end());
        if (!answer.empty() && i % 125 == 0) stream.insert(stream.end(), answer.begin(), answer.end());
    }
    std::vector<Bytes> chunks;
    for (std::size_t at = 0; at < stream.size(); at += 1024) {
        chunks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + 1024)));
    }
    return chunks;
}

template <class Protocol>
void frameStream(benchmark::State& state, const std::vector<Bytes>& chunks, std::size_t framesPerPass) {
    NullTransport listener(std::make_shared<Protocol>());
    std::size_t delivered = 0;
    listener.setPacketDelivery([&](const std::shared_ptr<ostrelle::Packet>&, ostrelle::Connection&) { ++delivered; });
    std::int64_t time = 17'000'000'000'000'000;
    for (auto _ : state) {
        // A fresh record per pass: the main model's counter restarts with each pass of frames.
        ostrelle::Connection connection(ostrelle::ConnectionStatus::Connected, "00:1A:7D:DA:71:13", {});
        ostrelle::ReceiveBuffer buffer;
        for (const auto& chunk : chunks) {
            time += 20'000;
            listener.processReceiveBuffer(ostrelle::ReceivedChunk{time, chunk}, buffer, connection);
        }
    }
    benchmark::DoNotOptimize(delivered);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(framesPerPass));
}

void BM_StrovaFraming(benchmark::State& state) {
    std::vector<Bytes> frames;
    for (int i = 0; i < 250; ++i) {
        ostrelle::sim::wire::StrovaFrame frame;
        frame.counter = static_cast<std::uint8_t>(i);
        frames.push_back(ostrelle::sim::wire::encode(frame));
    }
    frameStream<ostrelle::ProtocolStrova>(state, chunkedStream(frames, {}), frames.size());
}

void BM_PavikFramingWithAnswers(benchmark::State& state) {
    const std::vector<Bytes> frames(250, ostrelle::sim::wire::encode(ostrelle::sim::wire::PavikFrame{}));
    frameStream<ostrelle::ProtocolPavik>(state, chunkedStream(frames, {0xF6, 0x05, 0xF1, 0x00, 0x00, 0xAE, 0x42}),
                                         frames.size());
}

}  // namespace

BENCHMARK(BM_StrovaFraming);
BENCHMARK(BM_PavikFramingWithAnswers);
