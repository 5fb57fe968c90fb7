// The whole sink path of a main-model raw session, per packet: decode a 63-byte frame, then
// deliver the packet to the LSL streamer (no consumer), the page-batch streamer (its JSON text
// built and handed to a silent callback), the packet-loss streamer and the CSV streamer, whose
// rows are written to a file. Time is the whole process's CPU time, so the work of the CSV writer
// and page-batch threads is counted too: the figures are what one core needs per packet.
//
// BM_StrovaPageBatchText and BM_StrovaCsvRows build the two texts alone, on one thread, from a
// batch of 500 decoded packets: the page's batch text, and every packet's CSV row.
//
// BM_StrovaRawSinkPath delivers batches of 500 frames as fast as it can, each followed by a CSV
// flush; argument 0 runs the same path while attached but not recording (no CSV streamer), which
// shows what the recording file costs. BM_StrovaRecordingAt500Hz delivers one second of frames
// at the headset's own pace (one every 2 ms), so it also counts what the threads cost by waking.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "device_api/packet_batch_json.hpp"
#include "device_api/streamer_setup.hpp"
#include "frame_encoders.hpp"
#include "protocols/protocol_strova.hpp"
#include "records/connection_table.hpp"
#include "records/received_chunk.hpp"
#include "streamers/csv_streamer.hpp"
#include "streamers/packet_delivery.hpp"

namespace {

constexpr std::size_t kFramesPerBatch = 500;
const std::string kDeviceId = "00:11:22:33:44:55";

// One attached main model with every streamer, recording into a temporary file when asked to.
class RawSession {
public:
    explicit RawSession(bool recording)
        : file_(std::filesystem::temp_directory_path() / "ostrelle-pipeline-bench.csv"),
          frames_(ostrelle_test::strovaFrameRun()) {
        using namespace ostrelle;
        std::filesystem::remove(file_);
        ConnectOptions options;
        options.enableLsl = true;
        options.enableInterpolation = false;  // so the packet-loss streamer counts
        options.savePacketLossForAttachment = true;
        options.savePacketLossPerRecording = true;
        table_.insert(std::make_unique<Connection>(ConnectionStatus::Connecting, kDeviceId, options));
        connection_ = table_.find(kDeviceId);
        ready_ = setupLslStreamer(table_, kDeviceId, protocol_) && setupSubscribersStreamer(table_, kDeviceId) &&
                 setupPacketLossStreamerForAttachment(table_, kDeviceId);
        if (recording) {
            csv_ = std::make_shared<CSVStreamer>(file_.string(), *connection_);
            table_.appendStreamer(kDeviceId, csv_);
        }
        connection_->status = recording ? ConnectionStatus::Recording : ConnectionStatus::Connected;
    }
    ~RawSession() {
        csv_.reset();
        table_.extract(kDeviceId).reset();
        std::filesystem::remove(file_);
    }

    bool ready() const { return ready_; }
    // Decodes the next frame and delivers its packet; false when the frame is refused.
    bool deliverNext() {
        chunk_.time += 20'000;
        if (!protocol_->parsePacket(frames_[next_], packet_, *connection_, chunk_)) return false;
        next_ = (next_ + 1) % frames_.size();
        deliverPacket(table_, kDeviceId, packet_);
        return true;
    }
    void flushRecording() {
        if (csv_) csv_->flush();
    }
    void countRows(benchmark::State& state) const {
        if (!csv_) return;
        std::ifstream file(file_);
        const auto lines = std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n');
        state.counters["rows"] = static_cast<double>(lines > 0 ? lines - 1 : 0);  // the header is no row
    }

private:
    std::filesystem::path file_;
    std::vector<std::vector<std::uint8_t>> frames_;
    ostrelle::ConnectionTable table_;
    ostrelle::Connection* connection_ = nullptr;
    std::shared_ptr<ostrelle::ProtocolStrova> protocol_ = std::make_shared<ostrelle::ProtocolStrova>();
    std::shared_ptr<ostrelle::CSVStreamer> csv_;
    bool ready_ = false;
    ostrelle::ReceivedChunk chunk_{17'000'000'000'000'000, {}};
    std::shared_ptr<ostrelle::Packet> packet_;
    std::size_t next_ = 0;
};

void BM_StrovaRawSinkPath(benchmark::State& state) {
    RawSession session(state.range(0) != 0);
    if (!session.ready()) {
        state.SkipWithError("streamer setup failed");
        return;
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < kFramesPerBatch; ++i) {
            if (!session.deliverNext()) {
                state.SkipWithError("frame refused");
                break;
            }
        }
        session.flushRecording();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFramesPerBatch));
    session.countRows(state);
}

BENCHMARK(BM_StrovaRawSinkPath)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_StrovaRecordingAt500Hz(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kFramePeriod = std::chrono::microseconds(2000);
    RawSession session(true);
    if (!session.ready()) {
        state.SkipWithError("streamer setup failed");
        return;
    }
    for (auto _ : state) {
        auto due = Clock::now();
        for (std::size_t i = 0; i < kFramesPerBatch; ++i) {
            due += kFramePeriod;
            std::this_thread::sleep_until(due);
            if (!session.deliverNext()) {
                state.SkipWithError("frame refused");
                break;
            }
        }
    }
    session.flushRecording();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFramesPerBatch));
    session.countRows(state);
}

// A batch of decoded main-model packets, as the page-batch and CSV streamers receive them.
std::vector<std::shared_ptr<ostrelle::Packet>> decodedBatch(ostrelle::Connection& connection) {
    ostrelle::ProtocolStrova protocol;
    ostrelle::ReceivedChunk chunk{17'000'000'000'000'000, {}};
    const auto frames = ostrelle_test::strovaFrameRun();
    std::vector<std::shared_ptr<ostrelle::Packet>> batch;
    for (std::size_t i = 0; i < kFramesPerBatch; ++i) {
        chunk.time += 20'000;
        std::shared_ptr<ostrelle::Packet> packet;
        if (protocol.parsePacket(frames[i % frames.size()], packet, connection, chunk)) batch.push_back(packet);
    }
    return batch;
}

void BM_StrovaPageBatchText(benchmark::State& state) {
    ostrelle::Connection connection(ostrelle::ConnectionStatus::Recording, kDeviceId, {});
    const auto batch = decodedBatch(connection);
    for (auto _ : state) benchmark::DoNotOptimize(ostrelle::buildPacketBatchJson(batch));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch.size()));
}
BENCHMARK(BM_StrovaPageBatchText)->Unit(benchmark::kMicrosecond);

void BM_StrovaCsvRows(benchmark::State& state) {
    ostrelle::Connection connection(ostrelle::ConnectionStatus::Recording, kDeviceId, {});
    const auto batch = decodedBatch(connection);
    for (auto _ : state) {
        for (const auto& packet : batch) benchmark::DoNotOptimize(packet->buildCSVRow(connection));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch.size()));
}
BENCHMARK(BM_StrovaCsvRows)->Unit(benchmark::kMicrosecond);

// CPU time per iteration (one second of frames) divided by 500 is the cost of one packet.
BENCHMARK(BM_StrovaRecordingAt500Hz)->Iterations(3)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
