// The receive path: chunks from the delivering thread are queued on the connection; the connection
// thread takes them and hands them to the listener's framing (receive_framing.hpp).
#include "logging/time_text.hpp"
#include "records/connection.hpp"
#include "transport/listener.hpp"

namespace ostrelle {

void Listener::appendReceivedData(Connection& connection, const std::uint8_t* bytes, std::int32_t length) {
    if (bytes == nullptr || length <= 0) return;
    ReceivedChunk chunk;
    chunk.time = currentTimeTicks();
    chunk.bytes.assign(bytes, bytes + length);
    connection.receiveQueue.push(std::move(chunk));
}

void Listener::appendLinkLost(Connection& connection) {
    ReceivedChunk mark;
    mark.time = currentTimeTicks();
    mark.linkLost = true;
    connection.receiveQueue.push(std::move(mark));
}

void requestReceiveStop(Connection& connection) {
    connection.stopRequested.store(true);
    connection.receiveQueue.wakeAll();
}

Listener::ReceiveLoopEnd Listener::runReceiveLoop(Connection& connection) {
    ReceiveBuffer buffer;
    while (!connection.stopRequested.load()) {
        auto chunk = connection.receiveQueue.waitAndTake(connection.stopRequested);
        if (!chunk) break;
        if (chunk->linkLost) return ReceiveLoopEnd::LinkLost;
        if (!chunk->bytes.empty()) framing_.process(std::move(*chunk), buffer, connection);
    }
    return ReceiveLoopEnd::Stopped;
}

}  // namespace ostrelle
