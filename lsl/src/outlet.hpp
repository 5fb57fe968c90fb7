#pragma once
// A float32 stream outlet on the network: discovery and time-probe answers over UDP, full info
// and stream feeds over TCP, and one bounded queue per consumer so that pushes never wait.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "api_config.hpp"
#include "consumer_set.hpp"
#include "feed_session.hpp"
#include "stream_info.hpp"

namespace ostrelle::lsl {

class TcpServer;
class UdpResponder;

class Outlet {
public:
    // Copies description, gives the copy a new uid, creation time and the bound ports, and starts
    // serving. maxBufferedSamples bounds each consumer's queue. Throws std::invalid_argument for a
    // description the outlet cannot carry and std::runtime_error when its sockets cannot be made.
    Outlet(const StreamInfo& description, std::size_t maxBufferedSamples, const ApiConfig& config);
    // Withdraws the stream: no more discovery answers, every feed closed.
    ~Outlet();
    Outlet(const Outlet&) = delete;
    Outlet& operator=(const Outlet&) = delete;

    // Sends one sample of channelCount values to every consumer. Safe from several threads.
    void push(const float* values, double timestamp);

    const StreamInfo& info() const { return info_; }
    bool haveConsumers() { return consumers_.empty() == false; }
    bool waitForConsumers(double timeoutSeconds) { return consumers_.waitForAny(timeoutSeconds); }
    // Pushes that found no ready block for a consumer and made one themselves: a preparing
    // thread that fell behind. Zero in a healthy outlet; for diagnostics and benchmarks.
    std::uint64_t blocksMadeInPush() const { return consumers_.blocksMadeInPush(); }
    // Port of the discovery responder; 0 when another program holds it without sharing.
    std::uint16_t discoveryPort() const { return discoveryPort_; }

private:
    StreamInfo info_;
    ConsumerSet consumers_;
    std::unique_ptr<FeedContext> context_;
    std::uint16_t discoveryPort_ = 0;
    std::unique_ptr<TcpServer> tcp_;
    std::unique_ptr<UdpResponder> udp_;
};

// Samples a consumer's queue holds when an outlet buffers maxBuffered (seconds by default, or
// samples or thousandths of seconds as flags say) of a stream with the given nominal rate.
std::size_t bufferedSamples(std::int32_t maxBuffered, int flags, double nominalSrate);

}  // namespace ostrelle::lsl
