#include "streamers/packet_loss_streamer.hpp"

#include <exception>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "logging/logger.hpp"
#include "records/notifications.hpp"

namespace ostrelle {
namespace {

std::optional<std::int32_t> integerFieldOf(const FieldMap& fields, const std::string& key) {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    if (const auto* value = std::get_if<std::int32_t>(&found->second)) return *value;
    return std::nullopt;
}

struct LossFigures {
    std::uint64_t expected;
    std::int64_t lost;
    double lossPercent;
};

LossFigures lossFigures(std::uint32_t lastCounter, std::uint32_t received) {
    const std::uint64_t expected = static_cast<std::uint64_t>(lastCounter) + 1;
    const std::int64_t lost = static_cast<std::int64_t>(expected) - static_cast<std::int64_t>(received);
    const double percent = lost > 0 ? static_cast<double>(lost) / static_cast<double>(expected) * 100.0 : 0.0;
    return {expected, lost, percent};
}

}  // namespace

std::string packetLossSummaryText(std::uint32_t lastCounter, std::uint32_t received, const std::string& kind) {
    const LossFigures figures = lossFigures(lastCounter, received);
    return fmt::format("📊 Packet Loss Summary ({} Session): Expected={}, Received={}, Lost={}, Loss={:.2f}%", kind,
                       figures.expected, received, figures.lost, figures.lossPercent);
}

PacketLossStreamer::PacketLossStreamer(const std::string&, Connection& connection)
    : Streamer("PacketLossStreamer", liveStatuses()),
      connection_(connection),
      trackAttachment_(connection.options.savePacketLossForAttachment),
      trackRecording_(connection.options.savePacketLossPerRecording) {
    logInfo("PacketLossStreamer created");
}

PacketLossStreamer::~PacketLossStreamer() {
    try {
        std::lock_guard lock(countersMutex_);
        logAttachmentSummary();
    } catch (...) {
        // A destructor lets nothing escape; the summary already logs its own failures.
    }
}

void PacketLossStreamer::handlePacket(const std::shared_ptr<Packet>& packet) {
    if (!isStatusAccepted(connection_) || connection_.options.enableInterpolation || !packet) return;
    try {
        const FieldMap fields = packet->toFieldMap();
        const auto attachmentCounter = integerFieldOf(fields, "lslCumulativeCounter");
        const auto recordingCounter = integerFieldOf(fields, "csvCumulativeCounter");
        std::lock_guard lock(countersMutex_);
        if (trackAttachment_ && attachmentCounter) {
            lastAttachmentCounter_ = static_cast<std::uint32_t>(*attachmentCounter);
            ++attachmentPacketsReceived_;
        }
        if (trackRecording_ && recordingCounter && connection_.status.load() == ConnectionStatus::Recording) {
            lastRecordingCounter_ = static_cast<std::uint32_t>(*recordingCounter);
            ++recordingPacketsReceived_;
        }
    } catch (const std::exception& error) {
        logInfo(std::string("Error extracting packet data: ") + error.what());
    }
}

void PacketLossStreamer::flush() {
    std::lock_guard lock(countersMutex_);
    logRecordingSummary();
    lastRecordingCounter_ = 0;
    recordingPacketsReceived_ = 0;
    logInfo("PacketLossStreamer flushed for recording session");
}

void PacketLossStreamer::logAttachmentSummary() {
    if (!trackAttachment_) return;
    logPacketLossSummary(lastAttachmentCounter_, attachmentPacketsReceived_, "Attachment",
                         "Logging attachment summary on detach");
}

void PacketLossStreamer::logRecordingSummary() {
    if (!trackRecording_ || recordingPacketsReceived_ == 0) return;
    logPacketLossSummary(lastRecordingCounter_, recordingPacketsReceived_, "Recording",
                         "Logging recording summary on stop-recording");
}

void PacketLossStreamer::logPacketLossSummary(std::uint32_t lastCounter, std::uint32_t received,
                                              const std::string& kind, const std::string& headline) {
    try {
        logInfo(headline);
        logInfo(fmt::format("{}: initialSeq=0, lastSeq={}, expected={}, actual={}", kind, lastCounter,
                            static_cast<std::uint64_t>(lastCounter) + 1, received));
        if (received == 0) return;
        const std::string summary = packetLossSummaryText(lastCounter, received, kind);
        notifyInfo(summary);
        logInfo(summary);
    } catch (const std::exception& error) {
        logInfo("Error logging " + kind + " packet loss summary: " + error.what());
    }
}

}  // namespace ostrelle
