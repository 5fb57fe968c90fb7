#pragma once
// What the SDK makes of a decoded packet on its way to the streamers, without their files and sockets:
// the CSV header and row, the LSL sample, the packet-loss count and the page's batch text. Each form is
// checked where a wrong one would reach a user unnoticed: a row with another column count than its
// header, an LSL sample of another width than the stream, a page batch that is not JSON.
#include <cstddef>
#include <memory>
#include <vector>

#include "protocols/packet.hpp"
#include "records/connection.hpp"
#include "streamers/packet_loss_streamer.hpp"

namespace ostrelle::fuzz {

class PacketConsumer {
public:
    // lslChannels: the width of the LSL stream the connection would have; 0 where packets of another form
    // share the stream (a metrics session carries raw frames a headset streams unasked).
    PacketConsumer(Connection& connection, std::size_t lslChannels);
    // Sends what is left as a last page batch.
    ~PacketConsumer();
    PacketConsumer(const PacketConsumer&) = delete;
    PacketConsumer& operator=(const PacketConsumer&) = delete;

    // packet may be null, as a delivery may hand it on.
    void consume(const std::shared_ptr<Packet>& packet);
    // The page batch of the packets consumed since the last one, as the subscribers' streamer sends it.
    void sendBatch();

    std::size_t consumed() const { return consumed_; }

private:
    Connection& connection_;
    std::size_t lslChannels_;
    PacketLossStreamer packetLoss_;
    std::vector<std::shared_ptr<Packet>> batch_;
    std::size_t consumed_ = 0;
};

}  // namespace ostrelle::fuzz
