#pragma once
// Publishes a connection's packets as samples of an LSL stream, one sample per accepted packet.
#include <atomic>

#include "streamers/lsl_outlet.hpp"
#include "streamers/streamer.hpp"

namespace ostrelle {

class LSLStreamer : public Streamer {
public:
    // Creates the outlet; throws when it cannot be created.
    LSLStreamer(const LslStreamInfo& info, Connection& connection);

    void handlePacket(const std::shared_ptr<Packet>& packet) override;
    void flush() override {}

    const LslOutlet& outlet() const { return outlet_; }

private:
    void pushSample(const Packet& packet);

    LslOutlet outlet_;
    Connection& connection_;
    std::atomic<bool> pushErrorLogged_{false};
};

}  // namespace ostrelle
