#pragma once
// Value rules shared by the packet forms: non-finite floats never leave a packet, 8-bit
// values are written as numbers, and fields are read back from field maps by kind.
#include <cmath>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

#include "protocols/packet.hpp"

namespace ostrelle::packet_fields {

inline float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

// A string stream with the classic locale, so rows look the same whatever the global locale.
std::ostringstream rowStream();

// Default stream formatting, or "0.0" for NaN and infinity.
void writeFloat(std::ostream& out, float value);

inline void writeByte(std::ostream& out, std::uint8_t value) { out << static_cast<unsigned>(value); }

// Throw std::out_of_range for a missing key and std::bad_variant_access for another kind.
inline float floatField(const FieldMap& map, const std::string& key) { return std::get<float>(map.at(key)); }
inline std::int32_t integerField(const FieldMap& map, const std::string& key) {
    return std::get<std::int32_t>(map.at(key));
}

// "ch" + channel number + "RawEEG" for field keys (lower-case c) and CSV columns (upper-case C).
std::string channelFieldKey(std::size_t channel);
std::string channelCSVColumn(std::size_t channel);

}  // namespace ostrelle::packet_fields
