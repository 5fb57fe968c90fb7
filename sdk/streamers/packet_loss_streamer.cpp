/*
 * Estimates loss by comparing the last cumulative counter seen with the number of packets counted.
 * handlePacket pulls two counters out of a packet through a field sink and updates one pair of
 * figures for the attachment and one for the recording. flush reports and resets the recording
 * pair; the destructor reports the attachment pair. All three hold countersMutex_ while they use
 * the figures, so a counter and its packet count stay in step.
 */
#include "streamers/packet_loss_streamer.hpp"

#include <exception>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "logging/logger.hpp"
#include "records/notifications.hpp"

namespace ostrelle {
namespace {

// The two cumulative counters among a packet's fields, each when its field is an integer; read
// straight from the fields, without a map of them all.
class CounterFields final : public FieldSink {
public:
    void integerField(std::string_view key, std::int32_t value) override { take(key, value); }
    void floatField(std::string_view key, float) override { take(key, std::nullopt); }
    void textField(std::string_view key, std::string_view) override { take(key, std::nullopt); }

    std::optional<std::int32_t> attachmentCounter;
    std::optional<std::int32_t> recordingCounter;

private:
    // A field of another kind still uses up its key: text under lslCumulativeCounter followed by
    // the integer 7 leaves attachmentCounter empty, and the packet is not counted for the
    // attachment.
    void take(std::string_view key, std::optional<std::int32_t> value) {
        // The first field of a key counts, as in a field map.
        if (key == "lslCumulativeCounter" && !attachmentSeen_) {
            attachmentCounter = value;
            attachmentSeen_ = true;
        } else if (key == "csvCumulativeCounter" && !recordingSeen_) {
            recordingCounter = value;
            recordingSeen_ = true;
        }
    }

    bool attachmentSeen_ = false;
    bool recordingSeen_ = false;
};

struct LossFigures {
    std::uint64_t expected;
    std::int64_t lost;
    double lossPercent;
};

// Counters are taken to start at 0, so a last counter of 99 means 100 packets expected; with 95
// received, 5 are lost, or 5.00%. Widening before the addition keeps 4294967295 + 1 from wrapping
// to 0. More packets than expected give a negative lost: a last counter of 9 with 12 received
// yields -2 and a loss of 0%.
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

// Both tracking choices are fixed here, so later changes to those options do not affect this
// streamer, unlike enableInterpolation, which is read again as packets arrive.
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
        CounterFields fields;
        packet->writeFields(fields);
        const auto& attachmentCounter = fields.attachmentCounter;
        const auto& recordingCounter = fields.recordingCounter;
        std::lock_guard lock(countersMutex_);
        if (trackAttachment_ && attachmentCounter) {
            // The cast carries the count on beyond the signed range: -2147483648 becomes
            // 2147483648.
            lastAttachmentCounter_ = static_cast<std::uint32_t>(*attachmentCounter);
            ++attachmentPacketsReceived_;
        }
        // The live statuses also include Connected and Stopped, so the recording needs its own
        // check; packets from outside it would otherwise skew its count.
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
    // Must come before the reset, which wipes the figures it reports; the attachment pair keeps
    // running across recordings.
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
        // An attachment without counted packets stops here: its raw figures are logged, but no
        // summary is built or notified.
        if (received == 0) return;
        const std::string summary = packetLossSummaryText(lastCounter, received, kind);
        notifyInfo(summary);
        logInfo(summary);
    } catch (const std::exception& error) {
        logInfo("Error logging " + kind + " packet loss summary: " + error.what());
    }
}

}  // namespace ostrelle
