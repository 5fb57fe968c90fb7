/*
 * Decodes frames one after another, each measured against the one before it. parsePacket checks a
 * frame, and decodeChecked reads it, feeds the quality meter and the optional DC filter, and
 * derives time and counts from the step of the hardware counter. Frames must therefore arrive in
 * order. Packets made for a counter gap wait in a list until takePendingInterpolatedPackets
 * collects them. The recording count keeps its own reference packet under a mutex, because another
 * thread may clear it.
 */
#include "protocols/protocol_strova.hpp"

#include <cmath>
#include <exception>
#include <utility>

#include "logging/logger.hpp"
#include "ostrelle_callbacks.h"
#include "protocols/cumulative_count.hpp"
#include "protocols/little_endian.hpp"
#include "protocols/recording_clock.hpp"
#include "records/connection.hpp"
#include "records/received_chunk.hpp"

namespace ostrelle {
namespace {

// Adds bytes 0 to end - 1, here including the sync byte. The 61 bytes summed for a frame reach at
// most 15555, so the 16-bit mask cuts nothing off.
std::uint16_t frameSum(std::span<const std::uint8_t> frame, std::size_t end) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < end; ++i) sum += frame[i];
    return static_cast<std::uint16_t>(sum & 0xFFFFu);
}

// Counter steps between two frames, 0..255 across the wrap.
std::uint8_t counterStep(std::uint8_t from, std::uint8_t to) { return static_cast<std::uint8_t>(to - from); }

}  // namespace

ProtocolStrova::ProtocolStrova(TickClock clock) : clock_(std::move(clock)) {
    quality_.resetQualityStats();
    dcFilter_.reset();
}

// Lists only the channels beside the EEG ones: these four and the 12 EEG channels make the 16 of
// getLslChannelCount.
std::vector<LslChannelDescription> ProtocolStrova::getLslChannelDescriptions() const {
    return {
        {"ref", "bit", "AUX"},
        {"drl", "bit", "AUX"},
        {"lslCumulativeCounter", "unitless", "AUX"},
        {"csvCumulativeCounter", "unitless", "AUX"},
    };
}

std::string ProtocolStrova::getCommandType(std::span<const std::uint8_t> data) const {
    // Five bytes are required although only the first four are compared, so a shorter answer is
    // reported as unknown with an empty name.
    if (data.size() >= 5 && data[0] == 0x09 && data[1] == 0x9A && data[2] == 0x03) {
        switch (data[3]) {
            case 0x14: refusals_.info("Detected battery level response"); return "BATTERY_LEVEL";
            case 0x31: return "UPDATE_CLOCK";
            case 0x32: return "GET_CLOCK";
            case 0x41: return "ENABLE_RAW_MODE";
            case 0x49: return "GET_EEG_MODE";
            case 0x60: return "ENABLE_EEG";
            case 0x79: return "GET_CURRENT_STATE";
            default: break;
        }
    }
    refusals_.info("Unknown command type");
    return "";
}

bool ProtocolStrova::parsePacket(std::span<const std::uint8_t> frame, std::shared_ptr<Packet>& packet,
                                 Connection& connection, const ReceivedChunk& chunk) {
    // Checked first, because the fixed offsets used from here on are valid only in a full 63-byte
    // frame.
    if (frame.size() != getPacketSize()) {
        refusals_.trace("Strova: Invalid packet size");
        return false;
    }
    if (frame[0] != getDataSyncByte()) {
        refusals_.trace("Strova: Invalid sync byte");
        return false;
    }
    if (frame[1] != kEventIdByte) {
        refusals_.trace("Strova: Invalid event id");
        return false;
    }
    if (frame[2] != getDataLengthByte()) {
        refusals_.trace("Strova: Invalid data length");
        return false;
    }
    // The sum covers bytes 0 to 60; the frame carries it in bytes 61 and 62, low byte first.
    const std::uint16_t checksum = frameSum(frame, 61);
    if (checksum != little_endian::readU16(frame, 61)) {
        refusals_.trace("Strova: Checksum mismatch");
        return false;
    }
    try {
        decodeChecked(frame, checksum, packet, connection, chunk);
        return true;
    } catch (const std::exception&) {
        refusals_.info("Exception parsing packet");
        return false;
    }
}

void ProtocolStrova::decodeChecked(std::span<const std::uint8_t> frame, std::uint16_t checksum,
                                   std::shared_ptr<Packet>& packet, Connection& connection,
                                   const ReceivedChunk& chunk) {
    // Null for the first frame, which has nothing to be measured against and so keeps the chunk's
    // time and a step of 0.
    const std::shared_ptr<ProtocolStrovaDataPacket> previous = previousPacket_;
    const ConnectionStatus status = connection.status.load();

    auto decoded = std::make_shared<ProtocolStrovaDataPacket>();
    decoded->bluetoothTimestamp = chunk.time;
    decoded->eventId = frame[1];
    decoded->counter = frame[3];
    connection.rememberFirstHardwareCounter(decoded->counter);

    decoded->ref = little_endian::readFloat(frame, 4);
    decoded->drl = little_endian::readFloat(frame, 8);
    for (std::size_t channel = 0; channel < decoded->rawEeg.size(); ++channel) {
        decoded->rawEeg[channel] = little_endian::readFloat(frame, 12 + 4 * channel);
    }
    // Must run before the scaling below, since it judges the values as they came in the frame.
    quality_.countOutOfRangeSamples(*decoded);
    for (float& value : decoded->rawEeg) value *= kChannelScale;

    trackQualityWindow(*decoded, !previous, connection);

    // Comes after the quality tracking, so the ratings are built from scaled samples that still
    // hold their DC offset.
    if (connection.options.enableDcOffset) dcFilter_.apply(*decoded);
    decoded->featureStatus = frame[60];
    decoded->checksum = checksum;

    // The difference is taken modulo 256: from 254 to 1 is 3 steps. A repeated counter gives 0,
    // and a loss of 256 frames or more cannot be told from a shorter one.
    const std::uint8_t step = previous ? counterStep(previous->counter, decoded->counter) : std::uint8_t{0};
    if (previous) decoded->lslCumulativeCounter = cumulative_count::moved(previous->lslCumulativeCounter, step);
    decoded->csvCumulativeCounter = nextRecordingCount(decoded, status);

    if (previous) {
        const double millisecondsPerStep = 1000.0 / getNominalSampleRate();
        // Time follows the counter, not the arrival of the chunk: at 500 Hz a step is 2 ms, so 3
        // steps add 6 ms, or 60,000 ticks.
        decoded->bluetoothTimestamp =
            previous->bluetoothTimestamp + 10'000 * static_cast<std::int64_t>(millisecondsPerStep * step);
        recording_clock::startRecordingAtPacket(connection, *decoded, status);
        recording_clock::stampEpochTime(connection, *decoded, status);

        if (connection.options.enableInterpolation) {
            auto made = previous->interpolate(decoded, previous->bluetoothTimestamp, decoded->bluetoothTimestamp);
            if (!made.empty()) {
                for (const auto& gapPacket : made) recording_clock::stampEpochTime(connection, *gapPacket, status);
                // Replaces the list instead of adding to it, so the caller has to take the packets
                // of one gap before the next gap is decoded.
                pendingInterpolatedPackets_ = std::move(made);
            }
        }
    }

    // Set last, so that after an exception the next frame is still measured against the last one
    // decoded. The caller receives this same object, and changes it makes to the counter, time or
    // counts carry into the next frame.
    previousPacket_ = decoded;
    packet = std::move(decoded);
}

// Windows close only when a frame arrives, so a pause in the data makes a window longer than a
// second.
void ProtocolStrova::trackQualityWindow(const ProtocolStrovaDataPacket& packet, bool firstFrame,
                                        const Connection& connection) {
    const std::int64_t now = clock_();
    if (firstFrame) {
        quality_.resetQualityStats();
        qualityWindowStart_ = now;
        quality_.accumulateQualityStats(packet);
        return;
    }
    quality_.accumulateQualityStats(packet);
    if (now - qualityWindowStart_ < kQualityWindowTicks) return;
    quality_.evaluateSignalQuality();
    const std::string message = quality_.ratingsJson();
    // Runs on the decoding thread, and the message text lives only until this method returns, so a
    // receiver that keeps it must copy it.
    on_signal_quality_update(connection.deviceId.c_str(), message.c_str());
    quality_.resetQualityStats();
    // The new window starts at this frame, not at the old start plus one second: a window closed
    // after 10,004,000 ticks does not shorten the next one.
    qualityWindowStart_ = now;
}

// Counts from the last packet counted here, not from previousPacket_, so the count can restart
// while decoding goes on. The first packet after a reset gets 0; with a reference counter of 254,
// a packet with counter 1 moves the count by 3.
std::int32_t ProtocolStrova::nextRecordingCount(const std::shared_ptr<ProtocolStrovaDataPacket>& packet,
                                                ConnectionStatus status) {
    std::lock_guard lock(recordingCounterMutex_);
    // In these two states nothing is counted, and dropping the reference makes the next recording
    // begin at 0.
    if (status == ConnectionStatus::Connected || status == ConnectionStatus::Stopped) {
        csvCounterReference_.reset();
        return 0;
    }
    std::int32_t count = 0;
    if (csvCounterReference_) {
        count = cumulative_count::moved(csvCounterReference_->csvCumulativeCounter,
                                        counterStep(csvCounterReference_->counter, packet->counter));
    }
    // Stored before the packet becomes the reference, because the next call reads the count from
    // it.
    packet->csvCumulativeCounter = count;
    packet->countedForRecording = status == ConnectionStatus::Recording;
    csvCounterReference_ = packet;
    return count;
}

std::vector<std::shared_ptr<Packet>> ProtocolStrova::takePendingInterpolatedPackets() {
    // Hands over the list and leaves an empty one, so a second call returns nothing until another
    // gap is filled.
    return std::exchange(pendingInterpolatedPackets_, {});
}

void ProtocolStrova::clearRecordingCounter() {
    std::lock_guard lock(recordingCounterMutex_);
    // The next packet counted finds no reference and starts again at 0; the LSL count is not
    // touched.
    csvCounterReference_.reset();
}

}  // namespace ostrelle
