#pragma once
// One TCP connection to the outlet: reads the request, then sends the full info, the short info
// of a matching query, or a stream feed.
#include <chrono>
#include <cstddef>
#include <string>

#include "consumer_set.hpp"
#include "stream_info.hpp"
#include "tcp_connection.hpp"

namespace ostrelle::lsl {

// What every connection of an outlet shares; unchanged while the outlet serves.
struct FeedContext {
    const StreamInfo& info;
    std::string uid;
    std::string shortinfo;
    std::string fullinfo;
    ConsumerSet& consumers;
    std::size_t channelCount;
    std::size_t outletBufferSamples;           // the outlet's own bound for a consumer's queue
    std::chrono::milliseconds requestTimeout;  // for the whole request, from the connection on
};

// Serves the connection until it ends; never closes its socket. Stopping the connection ends it early.
void serveConnection(TcpConnection& connection, const FeedContext& context);

}  // namespace ostrelle::lsl
