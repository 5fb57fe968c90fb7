#pragma once
// Times of a packet relative to the connection's current recording.
#include "protocols/packet.hpp"
#include "records/connection.hpp"

namespace ostrelle::recording_clock {

// While recording and no start is set yet: takes the packet's time, cut to whole milliseconds,
// as the recording start and logs it.
void startRecordingAtPacket(Connection& connection, const Packet& packet);
// The packet's distance from the recording start while recording, else 0.
void stampEpochTime(const Connection& connection, Packet& packet);

}  // namespace ostrelle::recording_clock
