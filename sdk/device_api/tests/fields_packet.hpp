/*
 * Carries a given field map through the Packet interface, so a test can hand arbitrary keys and
 * values to code that takes packets. The constructor stores the map and writeFields passes it to a
 * sink; the CSV, LSL and interpolation overrides return empty results.
 */
#pragma once
// A packet that is nothing but the field map it was given, handed out in the map's own order.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocols/packet.hpp"
#include "protocols/packet_fields.hpp"

namespace ostrelle_test {

class FieldsPacket : public ostrelle::Packet {
public:
    // Taken by value and moved in, so a caller's named map stays usable for another packet.
    explicit FieldsPacket(ostrelle::FieldMap map) : fields_(std::move(map)) {}
    std::string buildCSVRow(const ostrelle::Connection&) const override { return {}; }
    std::vector<float> toLSL() const override { return {}; }
    void writeFields(ostrelle::FieldSink& sink) const override {
        ostrelle::packet_fields::writeFieldMap(fields_, sink);
    }
    std::string getCSVHeader(const ostrelle::Connection&) const override { return {}; }
    std::vector<std::shared_ptr<ostrelle::Packet>> interpolate(const std::shared_ptr<ostrelle::Packet>&, std::int64_t,
                                                               std::int64_t) const override {
        return {};
    }

protected:
    std::string fallbackCSVColumns(const ostrelle::Connection&) const override { return {}; }

private:
    ostrelle::FieldMap fields_;
};

}  // namespace ostrelle_test
