/*
 * Puts each decoded packet through the forms the streamers would need and aborts through require
 * when one does not fit. A packet passes loss counting, CSV and LSL checks, then waits in a batch
 * that goes out at 16 packets, on request or on destruction.
 */
#include "support/packet_consumption.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "device_api/packet_batch_json.hpp"
#include "support/fuzz_environment.hpp"

namespace ostrelle::fuzz {
namespace {

constexpr std::size_t kBatchSize = 16;
constexpr const char* kDeviceId = "00:1A:7D:DA:71:13";

// Counts commas plus one, so "a,b,c" gives 3; a comma inside a quoted field would count too.
std::size_t columns(const std::string& line) {
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

}  // namespace

PacketConsumer::PacketConsumer(Connection& connection, std::size_t lslChannels)
    : connection_(connection), lslChannels_(lslChannels), packetLoss_(kDeviceId, connection) {}

PacketConsumer::~PacketConsumer() {
    sendBatch();
    packetLoss_.flush();
}

void PacketConsumer::consume(const std::shared_ptr<Packet>& packet) {
    // Loss handling sees null packets as well; they are neither counted as consumed nor batched.
    packetLoss_.handlePacket(packet);
    if (!packet) return;
    ++consumed_;

    const std::string header = packet->getCSVHeader(connection_);
    // A row that cannot be built is skipped by the CSV streamer; one that is built must fit the header.
    try {
        // A mismatch aborts instead of throwing, so the catch below cannot hide it.
        const std::string row = packet->buildCSVRow(connection_);
        require(columns(row) == columns(header), "a CSV row has another column count than its header");
    } catch (const std::exception&) {
    }
    const std::string safeRow = packet->toCSV(connection_);
    require(columns(safeRow) == columns(header), "a CSV row (or its fallback) does not fit the header");

    const std::vector<float> sample = packet->toLSL();
    // Width is checked only when the packet yields a sample and the stream has a fixed width.
    require(sample.empty() || lslChannels_ == 0 || sample.size() == lslChannels_,
            "an LSL sample does not fit the stream's width");

    (void)packet->toFieldMap();
    batch_.push_back(packet);
    if (batch_.size() >= kBatchSize) sendBatch();
}

void PacketConsumer::sendBatch() {
    if (batch_.empty()) return;
    try {
        // on_device_data_update (silent_callbacks.cpp) requires the text to be JSON.
        sendSubscriberBatch(kDeviceId, batch_);
    } catch (const std::exception& error) {
        require(false, std::string("a page batch of decoded packets was refused: ") + error.what());
    }
    batch_.clear();
}

}  // namespace ostrelle::fuzz
