/*
 * Turns packet values into CSV text and sink fields. The row writers append to one shared buffer
 * and must be called in column order, with separators placed by the rules of each writer. The time
 * fields reuse the cached formatting of the CSV time columns, so both forms show the same text.
 */
#include "protocols/packet_fields.hpp"

#include "logging/time_text_cache.hpp"
#include "protocols/general_float_text.hpp"

namespace ostrelle::packet_fields {

void writeFloat(RowBuffer& row, float value) {
    if (!std::isfinite(value)) {
        row.append(std::string_view("0.0"));
        return;
    }
    // fmt's "{:g}" and a standard stream's default give the same text; no locale is consulted.
    char text[general_float_text::kMaxLength];
    row.append(text, general_float_text::write(text, value));
}

// Puts a separator before each channel and none after the last, so a caller adding columns writes
// its own first.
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
    time_text_cache::appendTimestamp(row, packet.bluetoothTimestamp);
    writeSeparator(row);
    time_text_cache::appendElapsedTime(row, packet.epochTimestamp);
    writeSeparator(row);
}

void timestampField(FieldSink& sink, std::string_view key, std::int64_t ticks) {
    fmt::memory_buffer text;
    time_text_cache::appendTimestamp(text, ticks);
    // The view points into the local buffer, so a sink that keeps the text must copy it.
    sink.textField(key, std::string_view(text.data(), text.size()));
}

void elapsedTimeField(FieldSink& sink, std::string_view key, std::int64_t ticks) {
    fmt::memory_buffer text;
    time_text_cache::appendElapsedTime(text, ticks);
    sink.textField(key, std::string_view(text.data(), text.size()));
}

// An unordered map has no key order, so the sink may receive the keys unsorted.
void writeFieldMap(const FieldMap& map, FieldSink& sink) {
    for (const auto& [key, value] : map) {
        if (const auto* integer = std::get_if<std::int32_t>(&value)) {
            sink.integerField(key, *integer);
        } else if (const auto* number = std::get_if<float>(&value)) {
            sink.floatField(key, *number);
        } else {
            sink.textField(key, std::get<std::string>(value));
        }
    }
}

// The number is used as given, with no offset: channel 1 gives "ch1RawEEG".
std::string channelFieldKey(std::size_t channel) { return "ch" + std::to_string(channel) + "RawEEG"; }
std::string channelCSVColumn(std::size_t channel) { return "Ch" + std::to_string(channel) + "RawEEG"; }

}  // namespace ostrelle::packet_fields
