/*
 * Collects a packet's fields through a sink into a map, and guards CSV building with a fallback
 * row.
 */
#include "protocols/packet.hpp"

#include "logging/time_text.hpp"

namespace ostrelle {
namespace {

class FieldMapSink final : public FieldSink {
public:
    explicit FieldMapSink(FieldMap& map) : map_(map) {}
    void integerField(std::string_view key, std::int32_t value) override { map_.emplace(key, value); }
    void floatField(std::string_view key, float value) override { map_.emplace(key, value); }
    // Copies the text, since the view ends with the call; for a repeated key, emplace keeps the
    // first value.
    void textField(std::string_view key, std::string_view value) override { map_.emplace(key, std::string(value)); }

private:
    FieldMap& map_;
};

}  // namespace

FieldMap Packet::toFieldMap() const {
    FieldMap map;
    FieldMapSink sink(map);
    writeFields(sink);
    return map;
}

std::string Packet::toCSV(const Connection& connection) const {
    try {
        return buildCSVRow(connection);
    } catch (...) {
        // No separator is added before the fallback columns, so their text must begin with one.
        return getCurrentTimestamp() + "," + formatElapsedTime(0) + fallbackCSVColumns(connection);
    }
}

}  // namespace ostrelle
