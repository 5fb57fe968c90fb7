// Telling a command response from a data frame at the front of the receive buffer.
#include "logging/logger.hpp"
#include "protocols/command_responses.hpp"
#include "transport/listener.hpp"
#include "transport/protocol_family.hpp"

namespace ostrelle {

// Decides from the first three bytes of the receive buffer, without removing them, whether a
// command response starts there. Fewer than three bytes give false. Where answers come in the data
// stream, F6 xx F1 matches whatever the middle byte is, and otherwise the GAIA test decides;
// ProtocolStrova matches 09 9A 03.
bool Listener::identifyCommandResponse(const ReceiveBuffer& buffer) const {
    if (buffer.size() < 3) return false;
    const std::uint8_t start[3] = {buffer[0], buffer[1], buffer[2]};
    const std::string name = protocol->getName();
    if (answersInDataStream(name)) {
        if (start[0] == 0xF6 && start[2] == 0xF1) {
            framingLog.trace("Found ESP32 direct command response format");
            return true;
        }
        if (command_responses::isGaiaResponse(start)) {
            framingLog.trace("Found GAIA vendor command response");
            return true;
        }
        return false;
    }
    if (name == "ProtocolStrova") return start[0] == 0x09 && start[1] == 0x9A && start[2] == 0x03;
    return false;
}

}  // namespace ostrelle
