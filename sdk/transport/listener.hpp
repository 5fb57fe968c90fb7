#pragma once
// The per-connection transport: what every transport shares (the protocol, the handler of command
// responses, the receive path) and the channel operations each transport implements.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocols/packet.hpp"
#include "protocols/quorvane_protocol.hpp"
#include "transport/channel_types.hpp"
#include "transport/received_chunk.hpp"

namespace ostrelle {

class CommandEventHandler;
class Connection;

// Bytes not yet framed; one per run of the receive loop, touched only by the connection thread.
using ReceiveBuffer = std::deque<std::uint8_t>;
// Where decoded packets go, in order; by default to the streamers of the connection's record in the
// connections table.
using PacketDelivery = std::function<void(const std::shared_ptr<Packet>& packet, Connection& connection)>;

class Listener {
public:
    explicit Listener(std::shared_ptr<QuorvaneProtocol> protocol);
    virtual ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Raw data bytes have reached the data callback since the channel opened.
    virtual bool isStreaming() const = 0;
    virtual bool closeChannels() = 0;
    virtual bool writeCharacteristic(const std::string& characteristicUuid, const std::vector<std::uint8_t>& bytes);
    virtual bool subscribeCharacteristic(const std::string& characteristicUuid);
    virtual std::string getCharacteristicsJson();
    virtual bool openDataChannel(const std::string& deviceId, Connection& connection, DataCallback callback) = 0;
    virtual CommandResult sendCommand(const std::vector<std::uint8_t>& command) = 0;
    virtual bool openCommandChannel(Connection& connection) = 0;

    std::shared_ptr<QuorvaneProtocol> getProtocol() const { return protocol; }

    // Makes (or remakes) this listener's handler of the command responses of deviceId.
    void initializeCommandEventHandler(const std::string& deviceId);
    bool hasCommandEventHandler() const { return commandEventHandler != nullptr; }
    // Whether the front of the buffer starts a command response of this listener's family.
    bool identifyCommandResponse(const ReceiveBuffer& buffer) const;

    // Receive path. appendReceivedData runs on the delivering thread; the rest on the connection thread.
    static void appendReceivedData(Connection& connection, const std::uint8_t* bytes, std::int32_t length);
    // Takes chunks until the connection's stop flag is set; chunks still queued then are dropped.
    void runReceiveLoop(Connection& connection);
    void processReceiveBuffer(ReceivedChunk chunk, ReceiveBuffer& buffer, Connection& connection);
    // Replaces the road decoded packets take (tests capture them here).
    void setPacketDelivery(PacketDelivery delivery) { packetDelivery = std::move(delivery); }

protected:
    std::shared_ptr<QuorvaneProtocol> protocol;
    std::unique_ptr<CommandEventHandler> commandEventHandler;

private:
    void deliver(const std::shared_ptr<Packet>& packet, Connection& connection);
    // Cuts one command response from the front when there is a whole one; false to go on framing.
    bool takeCommandResponse(ReceiveBuffer& buffer, Connection& connection);
    // Decodes one data frame from the front; false when the buffer must wait for more bytes.
    bool takeDataFrame(const ReceivedChunk& chunk, ReceiveBuffer& buffer, Connection& connection);

    PacketDelivery packetDelivery;
};

// Sets the connection's stop flag and wakes its receive loop.
void requestReceiveStop(Connection& connection);

}  // namespace ostrelle
