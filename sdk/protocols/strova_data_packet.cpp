/*
 * Gives a decoded packet its CSV, LSL and key/value forms, and makes the packets that fill a gap
 * in the headset's counter. The CSV header, row and fallback columns must agree on order and on
 * the enableLsl option, since each builds its columns separately. The key/value form comes from
 * one table shared by all packets, and interpolation looks up the later packet's values under the
 * same keys. Interpolation works on 8-bit counter distances, so it carries on across the wrap from
 * 255 to 0.
 */
#include "protocols/strova_data_packet.hpp"

#include <stdexcept>

#include "logging/time_text.hpp"
#include "protocols/cumulative_count.hpp"
#include "protocols/field_table.hpp"
#include "protocols/interpolation_rules.hpp"
#include "protocols/packet_fields.hpp"
#include "records/connection.hpp"

namespace ostrelle {

std::string ProtocolStrovaDataPacket::getCSVHeader(const Connection& connection) const {
    std::string header = "BluetoothTimestamp,EpochTimestamp,CSVCumulativeCounter,";
    // buildCSVRow and fallbackCSVColumns test the same option; if it changed between header and
    // row, the later columns would shift by one.
    if (connection.options.enableLsl) header += "LSLCumulativeCounter,";
    header += "HWCounter,Ref,DRL";
    for (std::size_t channel = 1; channel <= kEegChannelCount; ++channel) {
        header += "," + packet_fields::channelCSVColumn(channel);
    }
    return header;
}

std::string ProtocolStrovaDataPacket::buildCSVRow(const Connection& connection) const {
    using namespace packet_fields;
    RowBuffer row;
    writeTimeColumns(row, *this);
    // The counters stay signed: a count before the first counted packet reads as a negative number.
    writeInteger(row, csvCumulativeCounter);
    writeSeparator(row);
    if (connection.options.enableLsl) {
        writeInteger(row, lslCumulativeCounter);
        writeSeparator(row);
    }
    writeInteger(row, counter);
    writeSeparator(row);
    writeReferenceAndChannels(row, ref, drl, rawEeg);
    return fmt::to_string(row);
}

// Zeros for the columns after the two times, hence the leading comma. Without LSL these are 16
// columns: the CSV counter, the hardware counter, ref, DRL and 12 channels; with LSL there are 17.
std::string ProtocolStrovaDataPacket::fallbackCSVColumns(const Connection& connection) const {
    std::string columns = ",0,";
    if (connection.options.enableLsl) columns += "0,";
    columns += "0";
    for (std::size_t i = 0; i < 2 + kEegChannelCount; ++i) columns += ",0.0";
    return columns;
}

std::vector<float> ProtocolStrovaDataPacket::toLSL() const {
    try {
        // Sensor-quality packets yield no sample; an empty vector is the answer for them.
        if (packetType == "sensorQuality") return {};
        std::vector<float> sample;
        // The four extra values are ref, DRL and the two cumulative counters, which follow the
        // channels in that order and make 16 in all.
        sample.reserve(kEegChannelCount + 4);
        for (const float value : rawEeg) sample.push_back(packet_fields::finiteOrZero(value));
        sample.push_back(packet_fields::finiteOrZero(ref));
        sample.push_back(packet_fields::finiteOrZero(drl));
        sample.push_back(static_cast<float>(lslCumulativeCounter));
        sample.push_back(static_cast<float>(csvCumulativeCounter));
        return sample;
    } catch (...) {
        // An exception while building the sample, such as a failed allocation, ends as an empty
        // sample and does not reach the caller.
        return {};
    }
}

namespace {

using StrovaFields = FieldTable<ProtocolStrovaDataPacket>;

// The unnamed index parameter is there to fit the table's writer signature; only the channel
// entries need an index.
void writePacketType(const ProtocolStrovaDataPacket& packet, std::size_t, std::string_view key, FieldSink& sink) {
    if (!packet.packetType.empty()) sink.textField(key, packet.packetType);
}

const StrovaFields& strovaFields() {
    using P = ProtocolStrovaDataPacket;
    // Built on the first call and then shared. The language runs this initialisation once even
    // when several threads arrive together.
    static const StrovaFields kTable = [] {
        std::vector<StrovaFields::Entry> entries{
            {"bluetoothTimestamp", &StrovaFields::bluetoothTimestamp},
            {"epochTimestamp", &StrovaFields::epochTimestamp},
            {"eventId", &StrovaFields::integerMember<&P::eventId>},
            {"counter", &StrovaFields::integerMember<&P::counter>},
            {"featureStatus", &StrovaFields::integerMember<&P::featureStatus>},
            {"checksum", &StrovaFields::integerMember<&P::checksum>},
            {"lslCumulativeCounter", &StrovaFields::integerMember<&P::lslCumulativeCounter>},
            {"csvCumulativeCounter", &StrovaFields::integerMember<&P::csvCumulativeCounter>},
            {"ref", &StrovaFields::floatMember<&P::ref>},
            {"drl", &StrovaFields::floatMember<&P::drl>},
            {"packetType", &writePacketType},  // only when set
        };
        // Keys count channels from 1 while rawEeg counts from 0, so the entry for channel 1
        // carries index 0.
        for (std::size_t channel = 1; channel <= P::kEegChannelCount; ++channel) {
            entries.push_back(
                {packet_fields::channelFieldKey(channel), &StrovaFields::floatElement<&P::rawEeg>, channel - 1});
        }
        return StrovaFields(std::move(entries));
    }();
    return kTable;
}

}  // namespace

void ProtocolStrovaDataPacket::writeFields(FieldSink& sink) const { strovaFields().write(*this, sink); }

std::vector<std::shared_ptr<Packet>> ProtocolStrovaDataPacket::interpolate(const std::shared_ptr<Packet>& next,
                                                                           std::int64_t previousTime,
                                                                           std::int64_t nextTime) const {
    // A null next also gives a null pointer here, so it throws just like a packet of another
    // family.
    const auto* nextPacket = dynamic_cast<const ProtocolStrovaDataPacket*>(next.get());
    if (!nextPacket) throw std::invalid_argument("interpolation between packets of different families");
    // The cast takes the difference modulo 256: from 254 to 1 it is -253, which becomes 3, so two
    // packets (255 and 0) are missing. A gap of 256 or more frames shows only its remainder.
    const auto step = static_cast<std::uint8_t>(nextPacket->counter - counter);
    if (step <= 1) return {};  // consecutive, or a repeated counter (a duplicate frame)
    const std::uint32_t count = step - 1u;
    // The keys read below are those listed in strovaFields; a renamed key has to change in both
    // places.
    const FieldMap nextFields = next->toFieldMap();

    const float nextRef = packet_fields::floatField(nextFields, "ref");
    const float nextDrl = packet_fields::floatField(nextFields, "drl");
    std::array<float, kEegChannelCount> nextEeg{};
    for (std::size_t channel = 1; channel <= kEegChannelCount; ++channel) {
        nextEeg[channel - 1] = packet_fields::floatField(nextFields, packet_fields::channelFieldKey(channel));
    }

    std::vector<std::shared_ptr<Packet>> made;
    made.reserve(count);
    for (std::uint32_t k = 1; k <= count; ++k) {
        const double fraction = interpolation::fraction(k, count);
        auto packet = std::make_shared<ProtocolStrovaDataPacket>();
        packet->interpolated = true;
        // These three come from the earlier packet. The checksum is therefore a copy and does not
        // cover the interpolated values. The epoch time is not set here.
        packet->eventId = eventId;
        packet->featureStatus = featureStatus;
        packet->checksum = checksum;
        // The cast wraps: after 255 comes 0.
        packet->counter = static_cast<std::uint8_t>(counter + k);
        packet->bluetoothTimestamp = interpolation::timeValue(previousTime, nextTime, fraction);
        // Counted backwards from next: with two packets missing, k = 1 gives -2 and k = 2 gives
        // -1, so the last one made lies directly before next.
        const auto behind = -static_cast<std::int64_t>(count + 1 - k);
        packet->lslCumulativeCounter = cumulative_count::moved(nextPacket->lslCumulativeCounter, behind);
        packet->csvCumulativeCounter = cumulative_count::moved(nextPacket->csvCumulativeCounter, behind);
        // The counts above are derived from next, so whether they belong to the recording is taken
        // from next as well.
        packet->countedForRecording = nextPacket->countedForRecording;
        packet->ref = interpolation::floatValue(ref, nextRef, fraction);
        packet->drl = interpolation::floatValue(drl, nextDrl, fraction);
        for (std::size_t channel = 0; channel < kEegChannelCount; ++channel) {
            packet->rawEeg[channel] = interpolation::floatValue(rawEeg[channel], nextEeg[channel], fraction);
        }
        made.push_back(std::move(packet));
    }
    return made;
}

}  // namespace ostrelle
