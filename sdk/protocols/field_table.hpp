#pragma once
// A packet family's fields as a table, sorted by key once, so writeFields hands them out in
// ascending key order however the family lists them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocols/packet.hpp"
#include "protocols/packet_fields.hpp"

namespace ostrelle {

template <class PacketType>
class FieldTable {
public:
    // Hands one field of packet to sink under key; index tells the fields of one array apart.
    using WriteField = void (*)(const PacketType& packet, std::size_t index, std::string_view key, FieldSink& sink);

    struct Entry {
        std::string key;
        WriteField write;
        std::size_t index = 0;
    };

    explicit FieldTable(std::vector<Entry> entries) : entries_(std::move(entries)) {
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    }

    void write(const PacketType& packet, FieldSink& sink) const {
        for (const Entry& entry : entries_) entry.write(packet, entry.index, entry.key, sink);
    }

    // Writers for the usual kinds of field.
    static void bluetoothTimestamp(const PacketType& packet, std::size_t, std::string_view key, FieldSink& sink) {
        packet_fields::timestampField(sink, key, packet.bluetoothTimestamp);
    }
    static void epochTimestamp(const PacketType& packet, std::size_t, std::string_view key, FieldSink& sink) {
        packet_fields::elapsedTimeField(sink, key, packet.epochTimestamp);
    }
    template <auto member>
    static void integerMember(const PacketType& packet, std::size_t, std::string_view key, FieldSink& sink) {
        sink.integerField(key, static_cast<std::int32_t>(packet.*member));
    }
    template <auto member>
    static void floatMember(const PacketType& packet, std::size_t, std::string_view key, FieldSink& sink) {
        sink.floatField(key, packet_fields::finiteOrZero(packet.*member));
    }
    // Element index of an array member of floats.
    template <auto member>
    static void floatElement(const PacketType& packet, std::size_t index, std::string_view key, FieldSink& sink) {
        sink.floatField(key, packet_fields::finiteOrZero((packet.*member)[index]));
    }

private:
    std::vector<Entry> entries_;
};

}  // namespace ostrelle
