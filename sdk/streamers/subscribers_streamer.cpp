#include "streamers/subscribers_streamer.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "logging/logger.hpp"

namespace ostrelle {

SubscribersStreamer::SubscribersStreamer(SendPacketsFunction sendFunction, Connection& connection, SteadyNow clock)
    : Streamer("SubscribersStreamer", liveStatuses()),
      clock_(std::move(clock)),
      lastSendTime_(clock_()),
      sendPackets_(std::move(sendFunction)),
      connection_(connection) {}

SendPacketsFunction SubscribersStreamer::createSendPacketsFunction(std::function<void(const PacketBatch&)> callback) {
    return [callback = std::move(callback)](PacketBatch batch) {
        if (!callback) {
            logInfo("No callback defined for streamer in sendPacketsToSubscribers function");
            return;
        }
        callback(batch);
    };
}

std::pair<PacketBatch, std::uint64_t> SubscribersStreamer::takeBatch() {
    return {std::exchange(batch_, {}), nextTurn_++};
}

void SubscribersStreamer::handlePacket(const std::shared_ptr<Packet>& packet) {
    if (!isStatusAccepted(connection_)) return;
    std::pair<PacketBatch, std::uint64_t> taken;
    {
        std::lock_guard lock(batchMutex_);
        batch_.push_back(packet);
        const auto now = clock_();
        if (batch_.size() >= batchLimit_) {
            logTrace("Forcing packet batch send due to size limit (" + std::to_string(batch_.size()) + " packets)");
            taken = takeBatch();
            lastSendTime_ = now;
        } else if (now - lastSendTime_ >= sendInterval) {
            taken = takeBatch();
            lastSendTime_ = now;
        } else {
            return;
        }
    }
    sendBatch(std::move(taken.first), taken.second);
}

void SubscribersStreamer::flush() {
    std::pair<PacketBatch, std::uint64_t> taken;
    {
        std::lock_guard lock(batchMutex_);
        if (!isStatusAccepted(connection_) || batch_.empty()) return;
        logInfo("Sending remaining " + std::to_string(batch_.size()) + " packets during flush");
        taken = takeBatch();
    }
    sendBatch(std::move(taken.first), taken.second);
}

void SubscribersStreamer::sendBatch(PacketBatch batch, std::uint64_t turn) {
    {
        std::unique_lock lock(turnMutex_);
        turnChanged_.wait(lock, [&] { return currentTurn_ == turn; });
    }
    struct NextTurn {
        SubscribersStreamer& self;
        ~NextTurn() {
            {
                std::lock_guard lock(self.turnMutex_);
                ++self.currentTurn_;
            }
            self.turnChanged_.notify_all();
        }
    } passOn{*this};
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
        if (!sendPackets_) throw std::bad_function_call();
        sendPackets_(std::move(batch));
    } catch (const std::exception& error) {
        logInfo(std::string("Exception in streamer::sendBatch: ") + error.what());
    } catch (...) {
        logInfo("Unknown exception in streamer::sendBatch");
    }
}

}  // namespace ostrelle
