#pragma once
// A minimal LSL consumer written from the wire protocol: discovery and time probes over UDP, full
// info and stream feeds over TCP. It talks to 127.0.0.1 only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lsl_c.h"

namespace ostrelle_test::lsl {

using std::chrono::milliseconds;
inline constexpr milliseconds kReplyTimeout{5000};

// Where a consumer finds an outlet, read from the outlet's published description.
struct OutletEndpoint {
    std::string uid;
    std::uint16_t dataPort = 0;
    std::uint16_t servicePort = 0;
};
OutletEndpoint endpointOf(lsl_outlet outlet);

// A resolver's UDP socket on 127.0.0.1 with a port of its own.
class UdpProbe {
public:
    UdpProbe();
    ~UdpProbe();
    UdpProbe(const UdpProbe&) = delete;
    UdpProbe& operator=(const UdpProbe&) = delete;

    std::uint16_t port() const { return port_; }
    // Sends to 127.0.0.1:port; after connectTo(port), only datagrams from there are received
    // and a closed port shows as refused().
    void connectTo(std::uint16_t port);
    void sendTo(std::uint16_t port, const std::string& datagram);
    // The next datagram, or nullopt after timeout or an error.
    std::optional<std::string> receive(milliseconds timeout = kReplyTimeout);
    bool refused() const { return refused_; }

    // "LSL:shortinfo" query naming this socket as the return port.
    std::string shortinfoQuery(const std::string& query, const std::string& queryId) const;

private:
    int fd_;
    std::uint16_t port_ = 0;
    bool refused_ = false;
};

// Sends request to 127.0.0.1:port over TCP and reads the answer until the outlet closes; throws
// when it does not close in time.
std::string tcpExchange(std::uint16_t port, const std::string& request);

struct Sample {
    std::uint8_t tag = 0;
    double timestamp = 0.0;
    std::vector<float> values;
};

// The request an unmodified inlet sends for a stream feed.
std::string inletFeedRequest(const std::string& uid, std::int64_t maxBufferLength);

// A stream-feed connection.
class FeedConsumer {
public:
    // Connects and sends request. receiveBufferBytes > 0 shrinks the socket's receive buffer
    // first, so that a consumer that stops reading soon stalls the outlet's sender.
    FeedConsumer(std::uint16_t port, const std::string& request, std::size_t channelCount, int receiveBufferBytes = 0);
    ~FeedConsumer();
    FeedConsumer(const FeedConsumer&) = delete;
    FeedConsumer& operator=(const FeedConsumer&) = delete;

    // Sends more of the request.
    void send(const std::string& text);
    // Reads the status line and, on 200, the header lines up to the blank line. Keys are lowercased.
    bool readResponse(milliseconds timeout = kReplyTimeout);
    const std::string& statusLine() const { return statusLine_; }
    const std::map<std::string, std::string>& headers() const { return headers_; }
    // The raw bytes of the header, blank line included.
    const std::string& rawHeader() const { return rawHeader_; }

    std::optional<Sample> nextSample(milliseconds timeout = kReplyTimeout);
    // True when the outlet closes the connection before timeout.
    bool waitForEnd(milliseconds timeout = kReplyTimeout);

private:
    // Reads until wanted unread bytes are buffered.
    bool fill(std::size_t wanted, milliseconds timeout);
    std::optional<std::string> nextLine(milliseconds timeout);

    int fd_;
    std::size_t channelCount_;
    std::string buffer_;
    std::size_t offset_ = 0;  // start of the unread bytes in buffer_
    std::string statusLine_;
    std::string rawHeader_;
    std::map<std::string, std::string> headers_;
};

}  // namespace ostrelle_test::lsl
