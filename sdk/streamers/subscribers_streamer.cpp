/*
 * Collects packets under batchMutex_ and hands full or overdue batches to the outbox, whose thread
 * calls sendBatch to filter and send them. The status is tested on arrival and again just before
 * sending, so a batch queued while live is dropped if the connection has left the live statuses by
 * then.
 */
#include "streamers/subscribers_streamer.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "logging/logger.hpp"

namespace ostrelle {

// clock_ is declared before lastSendTime_, so it is ready when called here; the first interval
// runs from construction.
SubscribersStreamer::SubscribersStreamer(SendPacketsFunction sendFunction, Connection& connection, SteadyNow clock)
    : Streamer("SubscribersStreamer", liveStatuses()),
      clock_(std::move(clock)),
      lastSendTime_(clock_()),
      sendPackets_(std::move(sendFunction)),
      connection_(connection),
      outbox_([this](PacketBatch batch) { sendBatch(std::move(batch)); }) {}

SendPacketsFunction SubscribersStreamer::createSendPacketsFunction(std::function<void(const PacketBatch&)> callback) {
    return [callback = std::move(callback)](PacketBatch batch) {
        if (!callback) {
            logInfo("No callback defined for streamer in sendPacketsToSubscribers function");
            return;
        }
        callback(batch);
    };
}

void SubscribersStreamer::handlePacket(const std::shared_ptr<Packet>& packet) {
    if (!isStatusAccepted(connection_)) return;
    std::lock_guard lock(batchMutex_);
    // A null packet is queued too and counts towards the limit; sendBatch removes it later.
    batch_.push_back(packet);
    const auto now = clock_();
    // With the last send at 0 ms, packets at 100 and 250 ms wait and one at 320 ms sends all
    // three.
    if (batch_.size() >= batchLimit_) {
        logTrace("Forcing packet batch send due to size limit (" + std::to_string(batch_.size()) + " packets)");
    } else if (now - lastSendTime_ < kSendInterval) {
        return;
    }
    lastSendTime_ = now;
    // Pushed under the lock, so batches enter the outbox in the order they were taken.
    outbox_.push(std::exchange(batch_, {}));
}

void SubscribersStreamer::flush() {
    {
        std::lock_guard lock(batchMutex_);
        if (isStatusAccepted(connection_) && !batch_.empty()) {
            logInfo("Sending remaining " + std::to_string(batch_.size()) + " packets during flush");
            // lastSendTime_ stays as it was, so a flush does not restart the interval.
            outbox_.push(std::exchange(batch_, {}));
        }
    }
    // Waits with batchMutex_ released, so packets can still be appended meanwhile.
    outbox_.waitUntilSent();
}

void SubscribersStreamer::sendBatch(PacketBatch batch) {
    try {
        if (!isStatusAccepted(connection_) || batch.empty()) return;
        logTrace("SubscribersStreamer sending batch of " + std::to_string(batch.size()) + " packets");
        const auto removed = std::erase_if(batch, [](const std::shared_ptr<Packet>& packet) { return !packet; });
        if (removed > 0) {
            logInfo("WARNING: Batch contained " + std::to_string(removed) + " null packets (removed before send)");
        }
        if (batch.empty()) {
            logInfo("No valid packets to send after filtering");
            return;
        }
        // Ends in the handler below, which logs it; nothing leaves this method.
        if (!sendPackets_) throw std::bad_function_call();
        sendPackets_(std::move(batch));
    } catch (const std::exception& error) {
        logInfo(std::string("Exception in streamer::sendBatch: ") + error.what());
    } catch (...) {
        logInfo("Unknown exception in streamer::sendBatch");
    }
}

}  // namespace ostrelle
