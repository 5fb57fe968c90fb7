#pragma once
// Carries a connection's packets to the page in batches: a batch leaves when it reaches 500
// packets or when 300 ms have passed since the last one left. There is no timer: the decision is
// taken as each packet is appended, and flush sends what waits. Sends run outside the batch lock,
// so appends never wait for the page; overlapping sends still leave in the order their batches
// were taken.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "streamers/streamer.hpp"

namespace ostrelle {

using PacketBatch = std::vector<std::shared_ptr<Packet>>;
using SendPacketsFunction = std::function<void(PacketBatch)>;
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

class SubscribersStreamer : public Streamer {
public:
    static constexpr std::size_t defaultBatchLimit = 500;
    static constexpr std::chrono::nanoseconds sendInterval{300'000'000};

    // clock gives "now" for the batch interval; the steady clock by default.
    SubscribersStreamer(SendPacketsFunction sendFunction, Connection& connection,
                        SteadyNow clock = std::chrono::steady_clock::now);

    // A send function that hands each batch to callback, or logs that there is none.
    static SendPacketsFunction createSendPacketsFunction(std::function<void(const PacketBatch&)> callback);

    void handlePacket(const std::shared_ptr<Packet>& packet) override;
    // Sends the waiting batch when the status is accepted; otherwise keeps it.
    void flush() override;

private:
    // Takes the waiting batch with its place in the send order; needs batchMutex_.
    std::pair<PacketBatch, std::uint64_t> takeBatch();
    // Waits for the batch's turn, drops null entries (with a warning) and sends the rest;
    // catches whatever the send throws.
    void sendBatch(PacketBatch batch, std::uint64_t turn);

    SteadyNow clock_;
    PacketBatch batch_;
    std::chrono::steady_clock::time_point lastSendTime_;
    std::mutex batchMutex_;  // batch_ and lastSendTime_
    SendPacketsFunction sendPackets_;
    Connection& connection_;
    const std::size_t batchLimit_ = defaultBatchLimit;
    std::uint64_t nextTurn_ = 0;  // under batchMutex_

    std::mutex turnMutex_;  // currentTurn_
    std::condition_variable turnChanged_;
    std::uint64_t currentTurn_ = 0;
};

}  // namespace ostrelle
