#pragma once
// Times of a packet relative to the connection's current recording.
#include "protocols/packet.hpp"
#include "records/connection.hpp"

namespace ostrelle::recording_clock {

// Both take the connection's status as the decoder read it once for the packet, so that the packet
// that starts the recording's clock is the one the decoder counted as its first row, even when a
// recording starts while the packet is decoded.

// While recording and no start is set yet: takes the packet's time, cut to whole milliseconds,
// as the recording start and logs it.
void startRecordingAtPacket(Connection& connection, const Packet& packet, ConnectionStatus status);
// The packet's distance from the recording start while recording, else 0.
void stampEpochTime(const Connection& connection, Packet& packet, ConnectionStatus status);

}  // namespace ostrelle::recording_clock
