#include "protocols/packet_fields.hpp"

#include <locale>

namespace ostrelle::packet_fields {

std::ostringstream rowStream() {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    return out;
}

void writeFloat(std::ostream& out, float value) {
    if (std::isfinite(value)) {
        out << value;
    } else {
        out << "0.0";
    }
}

std::string channelFieldKey(std::size_t channel) { return "ch" + std::to_string(channel) + "RawEEG"; }
std::string channelCSVColumn(std::size_t channel) { return "Ch" + std::to_string(channel) + "RawEEG"; }

}  // namespace ostrelle::packet_fields
