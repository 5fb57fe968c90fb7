#pragma once
// One decoded sample set of a headset and the four forms consumers see it in.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace ostrelle {

class Connection;

// Integer, float or text; the JSON writer turns each into a JSON integer, number or string.
using PacketField = std::variant<std::int32_t, float, std::string>;
using FieldMap = std::unordered_map<std::string, PacketField>;

// Takes a packet's fields one at a time; the views it is handed last only for the call.
class FieldSink {
public:
    FieldSink() = default;
    virtual ~FieldSink() = default;
    FieldSink(const FieldSink&) = delete;
    FieldSink& operator=(const FieldSink&) = delete;

    virtual void integerField(std::string_view key, std::int32_t value) = 0;
    virtual void floatField(std::string_view key, float value) = 0;
    virtual void textField(std::string_view key, std::string_view value) = 0;
};

class Packet {
public:
    Packet() = default;
    virtual ~Packet() = default;
    Packet(const Packet&) = default;
    Packet& operator=(const Packet&) = default;

    // One CSV row matching getCSVHeader; never throws: a row that cannot be built becomes the
    // family's zero row stamped with the current local time.
    std::string toCSV(const Connection& connection) const;
    // The row itself; throws when it cannot be built, for callers that would rather skip it.
    virtual std::string buildCSVRow(const Connection& connection) const = 0;
    // Whether a recording keeps this packet: one decoded before the recording began is not kept,
    // though it may reach the recording's file after the start.
    virtual bool belongsToRecording() const { return true; }
    // The LSL sample, EEG channels first; empty when there is nothing to send. Never throws.
    virtual std::vector<float> toLSL() const = 0;
    // Hands every field to sink once. Keys in ascending byte order (a sorted JSON object's order)
    // let the page-batch writer stream them (other orders it sorts first); the families keep to it.
    virtual void writeFields(FieldSink& sink) const = 0;
    // The fields of writeFields by key.
    FieldMap toFieldMap() const;
    virtual std::string getCSVHeader(const Connection& connection) const = 0;
    // Packets for the frames lost between this packet and next, in time order.
    virtual std::vector<std::shared_ptr<Packet>> interpolate(const std::shared_ptr<Packet>& next,
                                                             std::int64_t previousTime,
                                                             std::int64_t nextTime) const = 0;

    std::int64_t bluetoothTimestamp = 0;  // 100-ns ticks since 1970-01-01 UTC
    std::int64_t epochTimestamp = 0;      // ticks since the recording start while recording, else 0
    bool interpolated = false;

protected:
    // The zero columns that follow the time texts of the family's fallback row.
    virtual std::string fallbackCSVColumns(const Connection& connection) const = 0;
};

}  // namespace ostrelle
