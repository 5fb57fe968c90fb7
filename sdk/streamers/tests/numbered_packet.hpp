/*
 * Provides a packet whose CSV, LSL and field forms are set by the test, along with switches that
 * make building its header or row fail. Streamers call the overrides as they would for a real
 * packet, so a test can follow one number from handlePacket to the output.
 */
#pragma once
// Packets for streamer tests: a numbered packet whose forms are easy to check (and the helpers
// that read a recording back).
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostrelle_test/file_text.hpp"
#include "protocols/packet.hpp"
#include "protocols/packet_fields.hpp"
#include "records/connection.hpp"

namespace ostrelle_test {

class NumberedPacket : public ostrelle::Packet {
public:
    explicit NumberedPacket(int packetNumber, bool madeByInterpolation = false, bool rowFails = false)
        : number(packetNumber), rowFails_(rowFails) {
        interpolated = madeByInterpolation;
    }

    std::string buildCSVRow(const ostrelle::Connection&) const override {
        // Checked first, so this exception wins if both ways of failing are set.
        if (rowFails_) throw std::runtime_error("row cannot be built");
        if (rowThrowsNonStandard) throw number;
        return "row," + std::to_string(number);
    }
    // Empty unless the test fills it; its length is what a streamer compares with its channel
    // count.
    std::vector<float> toLSL() const override { return sample; }
    void writeFields(ostrelle::FieldSink& sink) const override { ostrelle::packet_fields::writeFieldMap(fields, sink); }
    std::string getCSVHeader(const ostrelle::Connection&) const override {
        if (headerFails) throw std::runtime_error("no header");
        return "Kind,Number";
    }
    std::vector<std::shared_ptr<ostrelle::Packet>> interpolate(const std::shared_ptr<ostrelle::Packet>&, std::int64_t,
                                                               std::int64_t) const override {
        // An empty list: this packet never produces others, and a test marks one as interpolated
        // through the constructor.
        return {};
    }

    int number;
    bool rowThrowsNonStandard = false;
    bool headerFails = false;  // buildCSVRow throws something that is no std::exception
    std::vector<float> sample;
    ostrelle::FieldMap fields;

protected:
    // The text is recognizable on purpose: a streamer that filled in a row for a failed packet
    // would leave it in the file, and exact comparisons would show it.
    std::string fallbackCSVColumns(const ostrelle::Connection&) const override { return ",made-up"; }

private:
    bool rowFails_;
};

inline std::shared_ptr<NumberedPacket> numbered(int number, bool interpolated = false) {
    return std::make_shared<NumberedPacket>(number, interpolated);
}

// Sets the option explicitly, so tests do not depend on its default.
inline ostrelle::ConnectOptions optionsWithInterpolation(bool enabled) {
    ostrelle::ConnectOptions options;
    options.enableInterpolation = enabled;
    return options;
}

}  // namespace ostrelle_test
