#include "protocols/packet_fields.hpp"

#include "logging/time_text.hpp"

namespace ostrelle::packet_fields {

void writeFloat(RowBuffer& row, float value) {
    if (std::isfinite(value)) {
        fmt::format_to(fmt::appender(row), "{:g}", value);
    } else {
        row.append(std::string_view("0.0"));
    }
}

void writeReferenceAndChannels(RowBuffer& row, float ref, float drl, std::span<const float> channels) {
    writeFloat(row, ref);
    writeSeparator(row);
    writeFloat(row, drl);
    for (const float value : channels) {
        writeSeparator(row);
        writeFloat(row, value);
    }
}

void writeTimeColumns(RowBuffer& row, const Packet& packet) {
    writeText(row, formatTimestamp(packet.bluetoothTimestamp));
    writeSeparator(row);
    writeText(row, formatElapsedTime(packet.epochTimestamp));
    writeSeparator(row);
}

std::string channelFieldKey(std::size_t channel) { return "ch" + std::to_string(channel) + "RawEEG"; }
std::string channelCSVColumn(std::size_t channel) { return "Ch" + std::to_string(channel) + "RawEEG"; }

}  // namespace ostrelle::packet_fields
