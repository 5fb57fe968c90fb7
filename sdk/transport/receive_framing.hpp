#pragma once
// The receive path's framing: cuts the bytes of one connection into sensor-quality messages, command
// responses (published on the event bus under the device's name) and data frames (decoded by the
// protocol and delivered in order).
//
// Threads: everything runs on the connection thread, which owns the buffer it passes in; the delivery
// is set before the receive loop starts. No lock: the framing's log lines are limited per text by its
// own log (see repeat_limited_log.hpp).
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "logging/repeat_limited_log.hpp"
#include "protocols/packet.hpp"
#include "protocols/quorvane_protocol.hpp"
#include "records/received_chunk.hpp"

namespace ostrelle {

class Connection;

// Bytes not yet framed; one per run of the receive loop, touched only by the connection thread.
using ReceiveBuffer = std::deque<std::uint8_t>;
// Where decoded packets go, in order; by default to the streamers of the connection's record in the
// connections table.
using PacketDelivery = std::function<void(const std::shared_ptr<Packet>& packet, Connection& connection)>;

class ReceiveFraming {
public:
    explicit ReceiveFraming(std::shared_ptr<QuorvaneProtocol> protocol);

    // Appends the chunk's bytes and takes every whole message from the front; what is left waits for
    // the next chunk.
    void process(ReceivedChunk chunk, ReceiveBuffer& buffer, Connection& connection);
    // Whether the front of the buffer starts a command response of the protocol's family.
    bool identifyCommandResponse(const ReceiveBuffer& buffer) const;
    // Replaces the road decoded packets take (tests capture them here); null for the product's road.
    void setPacketDelivery(PacketDelivery delivery) { packetDelivery_ = std::move(delivery); }

private:
    void deliver(const std::shared_ptr<Packet>& packet, Connection& connection);
    // Cuts one command response from the front when there is a whole one; false to go on framing.
    bool takeCommandResponse(ReceiveBuffer& buffer, Connection& connection);
    // Decodes one data frame from the front; false when the buffer must wait for more bytes.
    bool takeDataFrame(const ReceivedChunk& chunk, ReceiveBuffer& buffer, Connection& connection);

    std::shared_ptr<QuorvaneProtocol> protocol_;
    PacketDelivery packetDelivery_;
    // The framing's lines: a stream of another family drops nearly every byte, and a headset can
    // repeat an answer without end.
    mutable RepeatLimitedLog framingLog_;
};

}  // namespace ostrelle
