#include "protocols/packet.hpp"

#include "logging/time_text.hpp"

namespace ostrelle {

std::string Packet::toCSV(const Connection& connection) const {
    try {
        return buildCSVRow(connection);
    } catch (...) {
        return getCurrentTimestamp() + "," + formatElapsedTime(0) + fallbackCSVColumns(connection);
    }
}

}  // namespace ostrelle
