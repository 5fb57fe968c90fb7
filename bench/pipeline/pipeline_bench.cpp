// The whole sink path of a main-model raw session, per packet: decode a 63-byte frame, then
// deliver the packet to the LSL streamer (no consumer), the page-batch streamer (its JSON text
// built and handed to a silent callback), the packet-loss streamer and the CSV streamer, whose
// rows are written to a file. Each iteration is one batch of 500 frames followed by a CSV flush,
// and time is the whole process's CPU time, so the CSV writer thread's work is counted too: the
// figures are what one core needs per packet. Argument 0 runs the same path while attached but
// not recording (no CSV streamer), which shows what the recording file costs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "device_api/connection_table.hpp"
#include "device_api/streamer_setup.hpp"
#include "frame_encoders.hpp"
#include "logging/logger.hpp"
#include "protocols/protocol_strova.hpp"
#include "streamers/csv_streamer.hpp"
#include "transport/received_chunk.hpp"

namespace {

#ifdef OSTRELLE_LSL_CONFIG
const bool lslConfigured = [] { return setenv("LSLAPICFG", OSTRELLE_LSL_CONFIG, 0) == 0; }();
#endif

// An installed sink at INFO, as in the application, that drops its lines.
class SilentSink : public ostrelle::LoggerStrategy {
public:
    void log(ostrelle::LogLevel, const std::string&) override {}
};
const bool sinkInstalled = [] {
    ostrelle::Logger::init(std::make_unique<SilentSink>());
    return true;
}();

constexpr std::size_t framesPerBatch = 500;
const std::string deviceId = "00:11:22:33:44:55";

std::vector<std::vector<std::uint8_t>> strovaFrames() {
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 256; ++i) {
        ostrelle_test::StrovaFrameFields fields;
        fields.counter = static_cast<std::uint8_t>(i);
        fields.ref = 100.0f + static_cast<float>(i);
        fields.drl = 120.0f;
        for (std::size_t c = 0; c < 12; ++c) fields.eeg[c] = 1000.0f * static_cast<float>(c) + static_cast<float>(i);
        frames.push_back(ostrelle_test::encodeStrovaFrame(fields));
    }
    return frames;
}

void BM_StrovaRawSinkPath(benchmark::State& state) {
    using namespace ostrelle;
    const bool recording = state.range(0) != 0;
    const auto frames = strovaFrames();
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "ostrelle-pipeline-bench.csv";
    std::filesystem::remove(file);

    ConnectOptions options;
    options.enableLsl = true;
    options.enableInterpolation = false;  // so the packet-loss streamer counts
    options.savePacketLossForAttachment = true;
    options.savePacketLossPerRecording = true;
    ConnectionTable table;
    table.insert(std::make_unique<Connection>(ConnectionStatus::Connecting, deviceId, options));
    Connection& connection = *table.find(deviceId);
    auto protocol = std::make_shared<ProtocolStrova>();
    if (!setupLslStreamer(table, deviceId, protocol) || !setupSubscribersStreamer(table, deviceId) ||
        !setupPacketLossStreamerForAttachment(table, deviceId)) {
        state.SkipWithError("streamer setup failed");
        return;
    }
    std::shared_ptr<CSVStreamer> csv;
    if (recording) {
        csv = std::make_shared<CSVStreamer>(file.string(), connection);
        table.appendStreamer(deviceId, csv);
    }
    connection.status = recording ? ConnectionStatus::Recording : ConnectionStatus::Connected;

    ReceivedChunk chunk{17'000'000'000'000'000, {}};
    std::shared_ptr<Packet> packet;
    std::size_t next = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < framesPerBatch; ++i) {
            chunk.time += 20'000;
            if (!protocol->parsePacket(frames[next], packet, connection, chunk)) {
                state.SkipWithError("frame refused");
                break;
            }
            next = (next + 1) % frames.size();
            table.deliverPacket(deviceId, packet);
        }
        if (csv) csv->flush();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(framesPerBatch));
    if (csv) state.counters["rows"] = static_cast<double>(csv->rowsWritten());

    csv.reset();
    table.extract(deviceId).reset();
    std::filesystem::remove(file);
}

BENCHMARK(BM_StrovaRawSinkPath)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
