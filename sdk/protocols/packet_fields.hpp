#pragma once
// Value rules shared by the packet forms: non-finite floats never leave a packet, 8-bit
// values are written as numbers, and fields are read back from field maps by kind.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "protocols/packet.hpp"

namespace ostrelle::packet_fields {

inline float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

// One CSV row under construction; fmt writes numbers without consulting any locale.
using RowBuffer = fmt::memory_buffer;

inline void writeText(RowBuffer& row, std::string_view text) { row.append(text); }
inline void writeSeparator(RowBuffer& row) { row.push_back(','); }
inline void writeInteger(RowBuffer& row, std::int64_t value) {
    fmt::format_to(fmt::appender(row), FMT_COMPILE("{}"), value);
}
// Six significant digits, plain or exponent notation as needed (a standard stream's default),
// or "0.0" for NaN and infinity.
void writeFloat(RowBuffer& row, float value);

// Reference and DRL, then every EEG channel: the float columns every raw packet row shares.
void writeReferenceAndChannels(RowBuffer& row, float ref, float drl, std::span<const float> channels);

// The two time columns every row begins with: local time text and elapsed recording time, each
// followed by a separator.
void writeTimeColumns(RowBuffer& row, const Packet& packet);

// The time texts of a packet as fields: local time of ticks, and elapsed recording time.
void timestampField(FieldSink& sink, std::string_view key, std::int64_t ticks);
void elapsedTimeField(FieldSink& sink, std::string_view key, std::int64_t ticks);

// Hands every entry of map to sink, in the map's own order.
void writeFieldMap(const FieldMap& map, FieldSink& sink);

// Throw std::out_of_range for a missing key and std::bad_variant_access for another kind.
inline float floatField(const FieldMap& map, const std::string& key) { return std::get<float>(map.at(key)); }
inline std::int32_t integerField(const FieldMap& map, const std::string& key) {
    return std::get<std::int32_t>(map.at(key));
}

// "ch" + channel number + "RawEEG" for field keys (lower-case c) and CSV columns (upper-case C).
std::string channelFieldKey(std::size_t channel);
std::string channelCSVColumn(std::size_t channel);

}  // namespace ostrelle::packet_fields
