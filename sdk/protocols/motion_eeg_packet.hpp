/*
 * Holds one frame's values and turns them into a CSV row, a float sample or keyed fields, and
 * builds the packets that fill a gap before the next frame. Two tables drive these forms: the
 * motion table here and the float table of the derived class, so a new entry in either reaches the
 * header, row, sample, fields and interpolation together. Interpolation reads the later packet
 * only through its field map, which ties it to the keys in the field table. Column and sample
 * order is the order of the code, so the matching methods must change together.
 */
#pragma once
// The data packet shape shared by the two 125 Hz families: EEG channels, reference electrodes,
// motion sensors, an event marker and a time-stamp offset; the Drussel family adds float
// channels (Derived::extraFloats) that follow the motion values in every form.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "logging/logger.hpp"
#include "logging/time_text.hpp"
#include "protocols/field_table.hpp"
#include "protocols/interpolation_rules.hpp"
#include "protocols/packet.hpp"
#include "protocols/packet_fields.hpp"

namespace ostrelle {

// Describes one extra float of a derived packet. The fieldKey both names the value when fields are
// written and finds it again in the next packet's field map during interpolation, so it must be
// unique within the packet.
template <class Derived>
struct ExtraFloatField {
    const char* csvColumn;
    const char* fieldKey;
    float Derived::*member;
};

// Derived must be the class that inherits from this one, since self() casts to it unchecked. It
// must also offer kExtraFloats, with a size known at compile time, and a default constructor for
// the packets that interpolate makes.
template <class Derived, std::size_t Channels>
class MotionEegPacket : public Packet {
public:
    static constexpr std::size_t kEegChannelCount = Channels;

    std::int32_t timestampOffset = 0;
    std::uint8_t eventMarker = 0;
    float ref = 0.0f;
    float drl = 0.0f;
    std::array<float, Channels> rawEeg{};
    std::int32_t accelerometerX = 0;
    std::int32_t accelerometerY = 0;
    std::int32_t accelerometerZ = 0;
    std::int32_t gyroscopeX = 0;
    std::int32_t gyroscopeY = 0;
    std::int32_t gyroscopeZ = 0;
    std::uint8_t checksum = 0;

    // The names must stay in step with the values of buildCSVRow and the zeros of
    // fallbackCSVColumns, as nothing checks one against the others.
    std::string getCSVHeader(const Connection&) const override {
        std::string header = "BluetoothTimestamp,EpochTimestamp,TimestampOffset,EventMarker,Ref,DRL";
        for (std::size_t channel = 1; channel <= Channels; ++channel) {
            header += "," + packet_fields::channelCSVColumn(channel);
        }
        for (const auto& motion : kMotionFields) header += std::string(",") + motion.csvColumn;
        for (const auto& extra : Derived::kExtraFloats) header += std::string(",") + extra.csvColumn;
        header += ",Checksum";
        return header;
    }

    std::string buildCSVRow(const Connection&) const override {
        using namespace packet_fields;
        RowBuffer row;
        writeTimeColumns(row, *this);
        writeInteger(row, timestampOffset);
        writeSeparator(row);
        writeInteger(row, eventMarker);
        writeSeparator(row);
        writeReferenceAndChannels(row, ref, drl, rawEeg);
        for (const auto& motion : kMotionFields) {
            writeSeparator(row);
            writeInteger(row, this->*motion.member);
        }
        for (const auto& extra : Derived::kExtraFloats) {
            writeSeparator(row);
            writeFloat(row, self().*extra.member);
        }
        writeSeparator(row);
        writeInteger(row, checksum);
        return fmt::to_string(row);
    }

    // Gives the EEG channels first, then marker, ref, drl, motion, extras and offset. An exception
    // while building yields an empty sample instead of reaching the caller, so a caller must
    // expect a sample with no values.
    std::vector<float> toLSL() const override {
        try {
            std::vector<float> sample;
            // The 10 are the marker, ref, drl, six motion values and the offset.
            sample.reserve(Channels + 10 + Derived::kExtraFloats.size());
            for (const float value : rawEeg) sample.push_back(packet_fields::finiteOrZero(value));
            sample.push_back(static_cast<float>(eventMarker));
            sample.push_back(packet_fields::finiteOrZero(ref));
            sample.push_back(packet_fields::finiteOrZero(drl));
            for (const auto& motion : kMotionFields) sample.push_back(static_cast<float>(this->*motion.member));
            for (const auto& extra : Derived::kExtraFloats) {
                sample.push_back(packet_fields::finiteOrZero(self().*extra.member));
            }
            sample.push_back(static_cast<float>(timestampOffset));
            return sample;
        } catch (...) {
            return {};
        }
    }

    void writeFields(FieldSink& sink) const override { fieldTable().write(self(), sink); }

    // Fills a jump of the time-stamp offset; one frame is 8 offset steps at 125 Hz.
    std::vector<std::shared_ptr<Packet>> interpolate(const std::shared_ptr<Packet>& next, std::int64_t previousTime,
                                                     std::int64_t nextTime) const override {
        // Equal or reversed times leave no span to place packets in, so nothing is made.
        if (nextTime - previousTime <= 0) {
            logDebug("Invalid time difference for interpolation");
            return {};
        }
        // The next packet is known only as a Packet, so its values are fetched by key and not by
        // member; next must not be null.
        const FieldMap nextFields = next->toFieldMap();
        const auto previousOffset = static_cast<std::int64_t>(static_cast<std::uint32_t>(timestampOffset));
        const auto nextOffset = static_cast<std::int64_t>(packet_fields::integerField(nextFields, "timestampOffset"));
        const std::int64_t offsetJump = nextOffset - previousOffset;
        // A repeated or smaller offset makes nothing.
        if (offsetJump <= 0) return {};
        // A jump of 32 is four frames, the last of which is the next packet itself, so 32 / 8 - 1
        // = 3 are missing. Only the low eight bits are kept, which caps one gap at 255 packets.
        const auto count = static_cast<std::uint32_t>(static_cast<std::uint8_t>((offsetJump / 8 - 1) & 0xFF));
        if (count == 0) return {};
        logDebug("Interpolating " + std::to_string(count) + " packets between offsets " +
                 std::to_string(previousOffset) + " and " + std::to_string(nextOffset));

        const float nextRef = packet_fields::floatField(nextFields, "ref");
        const float nextDrl = packet_fields::floatField(nextFields, "drl");
        // The later values are looked up once, before the loop, so the cost of the key lookups
        // doesn't grow with the count. Keys number the channels from 1, the array from 0.
        std::array<float, Channels> nextEeg{};
        for (std::size_t channel = 1; channel <= Channels; ++channel) {
            nextEeg[channel - 1] = packet_fields::floatField(nextFields, packet_fields::channelFieldKey(channel));
        }
        std::array<std::int32_t, kMotionFields.size()> nextMotion{};
        for (std::size_t i = 0; i < kMotionFields.size(); ++i) {
            nextMotion[i] = packet_fields::integerField(nextFields, kMotionFields[i].fieldKey);
        }
        std::array<float, Derived::kExtraFloats.size()> nextExtras{};
        for (std::size_t i = 0; i < nextExtras.size(); ++i) {
            nextExtras[i] = packet_fields::floatField(nextFields, Derived::kExtraFloats[i].fieldKey);
        }

        std::vector<std::shared_ptr<Packet>> made;
        made.reserve(count);
        for (std::uint32_t k = 1; k <= count; ++k) {
            // With a count of 3 the fractions are 0.25, 0.5 and 0.75, so neither end of the gap is
            // repeated.
            const double fraction = interpolation::fraction(k, count);
            auto packet = std::make_shared<Derived>();
            packet->interpolated = true;
            packet->bluetoothTimestamp = interpolation::timeValue(previousTime, nextTime, fraction);
            // For a jump of 32 and a count of 3 the steps are 8, 16 and 24, the spacing of real
            // frames.
            const auto step = static_cast<std::int64_t>(static_cast<double>(offsetJump) * fraction);
            // Added as unsigned, so passing the 32-bit limit wraps instead of being signed
            // overflow, which is undefined.
            packet->timestampOffset = static_cast<std::int32_t>(static_cast<std::uint32_t>(timestampOffset) +
                                                                static_cast<std::uint32_t>(step));
            // The marker and checksum are carried over from the earlier packet; the checksum isn't
            // recomputed for the new values.
            packet->eventMarker = eventMarker;
            packet->checksum = checksum;
            packet->ref = interpolation::floatValue(ref, nextRef, fraction);
            packet->drl = interpolation::floatValue(drl, nextDrl, fraction);
            for (std::size_t channel = 0; channel < Channels; ++channel) {
                packet->rawEeg[channel] = interpolation::floatValue(rawEeg[channel], nextEeg[channel], fraction);
            }
            for (std::size_t i = 0; i < kMotionFields.size(); ++i) {
                (*packet).*kMotionFields[i].member =
                    interpolation::integerValue(this->*kMotionFields[i].member, nextMotion[i], fraction);
            }
            for (std::size_t i = 0; i < nextExtras.size(); ++i) {
                const auto member = Derived::kExtraFloats[i].member;
                (*packet).*member = interpolation::floatValue(self().*member, nextExtras[i], fraction);
            }
            made.push_back(std::move(packet));
        }
        return made;
    }

protected:
    // Zeros for the columns from TimestampOffset on, each with its comma in front, so the two time
    // columns must come before them. The first three stand for offset, marker and Ref; the 1 +
    // Channels floats are DRL and the channels.
    std::string fallbackCSVColumns(const Connection&) const override {
        std::string columns = ",0,0,0";
        for (std::size_t i = 0; i < 1 + Channels; ++i) columns += ",0.0";
        for (std::size_t i = 0; i < kMotionFields.size(); ++i) columns += ",0";
        for (std::size_t i = 0; i < Derived::kExtraFloats.size(); ++i) columns += ",0.0";
        columns += ",0";
        return columns;
    }

private:
    struct MotionField {
        const char* csvColumn;
        const char* fieldKey;
        std::int32_t MotionEegPacket::*member;
    };
    // This order fixes the CSV columns and the sample positions, and
    // motion_channels::leadingDescriptions lists the same six in the same order, so reordering
    // here would mislabel the stream.
    static constexpr std::array<MotionField, 6> kMotionFields{{
        {"AccelerometerX", "accelerometerX", &MotionEegPacket::accelerometerX},
        {"AccelerometerY", "accelerometerY", &MotionEegPacket::accelerometerY},
        {"AccelerometerZ", "accelerometerZ", &MotionEegPacket::accelerometerZ},
        {"GyroscopeX", "gyroscopeX", &MotionEegPacket::gyroscopeX},
        {"GyroscopeY", "gyroscopeY", &MotionEegPacket::gyroscopeY},
        {"GyroscopeZ", "gyroscopeZ", &MotionEegPacket::gyroscopeZ},
    }};

    const Derived& self() const { return static_cast<const Derived&>(*this); }

    using Fields = FieldTable<Derived>;

    // Takes an index because the motion members are picked from the table at run time; fieldTable
    // stores the matching index beside each key.
    static void writeMotionField(const Derived& packet, std::size_t index, std::string_view key, FieldSink& sink) {
        sink.integerField(key, packet.*kMotionFields[index].member);
    }
    static void writeExtraFloat(const Derived& packet, std::size_t index, std::string_view key, FieldSink& sink) {
        sink.floatField(key, packet_fields::finiteOrZero(packet.*Derived::kExtraFloats[index].member));
    }

    // Built on the first call and then shared by all packets of the same Derived type; the
    // language makes that first initialisation thread-safe. The keys must remain those that
    // interpolate looks up.
    static const Fields& fieldTable() {
        static const Fields kTable = [] {
            std::vector<typename Fields::Entry> entries{
                {"bluetoothTimestamp", &Fields::bluetoothTimestamp},
                {"epochTimestamp", &Fields::epochTimestamp},
                {"timestampOffset", &Fields::template integerMember<&MotionEegPacket::timestampOffset>},
                {"eventMarker", &Fields::template integerMember<&MotionEegPacket::eventMarker>},
                {"checksum", &Fields::template integerMember<&MotionEegPacket::checksum>},
                {"ref", &Fields::template floatMember<&MotionEegPacket::ref>},
                {"drl", &Fields::template floatMember<&MotionEegPacket::drl>},
            };
            for (std::size_t channel = 1; channel <= Channels; ++channel) {
                // The key counts from 1, while the stored index is the position in rawEeg, hence
                // channel - 1.
                entries.push_back({packet_fields::channelFieldKey(channel),
                                   &Fields::template floatElement<&MotionEegPacket::rawEeg>, channel - 1});
            }
            for (std::size_t i = 0; i < kMotionFields.size(); ++i) {
                entries.push_back({kMotionFields[i].fieldKey, &writeMotionField, i});
            }
            for (std::size_t i = 0; i < Derived::kExtraFloats.size(); ++i) {
                entries.push_back({Derived::kExtraFloats[i].fieldKey, &writeExtraFloat, i});
            }
            return Fields(std::move(entries));
        }();
        return kTable;
    }
};

}  // namespace ostrelle
