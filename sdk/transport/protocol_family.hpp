#pragma once
// Which command road a protocol family takes.
#include <string>

namespace ostrelle {

// "ProtocolDrussel" and "ProtocolPAVIK" send two-byte commands on their data channel and answer in
// their data stream; every other family has a command channel of its own.
inline bool answersInDataStream(const std::string& protocolName) {
    return protocolName == "ProtocolDrussel" || protocolName == "ProtocolPAVIK";
}

}  // namespace ostrelle
