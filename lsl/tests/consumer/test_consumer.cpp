#include "consumer/test_consumer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <pugixml.hpp>

namespace ostrelle_test::lsl {
namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Also true on an error or hang-up, which poll reports unasked; the receive that follows then
// tells which. The timeout bounds this one wait, not a caller's whole loop.
bool waitReadable(int fd, milliseconds timeout) {
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, static_cast<int>(timeout.count())) > 0;
}

int connectTcp(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    return fd;
}

// MSG_NOSIGNAL turns a connection closed by the outlet into an exception here instead of a SIGPIPE
// that would end the test process.
void sendText(int fd, const std::string& text) {
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("send failed");
}

std::string lowercase(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// For " a b\r\n" first is 1 and the last kept character is at 3, so 3 characters remain: "a b".
// Text of whitespace alone gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// The document holds its own copy of the XML, so the string and the info can be released before
// the nodes are read. A missing element gives an empty uid or port 0.
OutletEndpoint endpointOf(lsl_outlet outlet) {
    lsl_streaminfo published = lsl_get_info(outlet);
    char* xml = lsl_get_xml(published);
    pugi::xml_document document;
    document.load_string(xml);
    lsl_destroy_string(xml);
    lsl_destroy_streaminfo(published);
    const pugi::xml_node info = document.child("info");
    return {info.child_value("uid"), static_cast<std::uint16_t>(info.child("v4data_port").text().as_uint()),
            static_cast<std::uint16_t>(info.child("v4service_port").text().as_uint())};
}

UdpProbe::UdpProbe() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    // Port 0 lets the system pick a free port. It is read back below, because shortinfoQuery has
    // to name it as the return port.
    const sockaddr_in address = loopback(0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
}

UdpProbe::~UdpProbe() { ::close(fd_); }

void UdpProbe::connectTo(std::uint16_t port) {
    const sockaddr_in address = loopback(port);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("UdpProbe: connect failed");
}

void UdpProbe::sendTo(std::uint16_t port, const std::string& datagram) {
    const sockaddr_in address = loopback(port);
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// An empty datagram comes back as an empty string, distinct from nullopt. refused_ changes only
// when the receive fails, so a plain timeout leaves it as it was.
std::optional<std::string> UdpProbe::receive(milliseconds timeout) {
    if (!waitReadable(fd_, timeout)) return std::nullopt;
    std::string datagram(65536, '\0');
    const ssize_t received = ::recv(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT);
    if (received < 0) {
        refused_ = errno == ECONNREFUSED;
        return std::nullopt;
    }
    datagram.resize(static_cast<std::size_t>(received));
    return datagram;
}

// With port 40000, query "name='A'" and id "7" this gives "LSL:shortinfo\r\nname='A'\r\n40000
// 7\r\n".
std::string UdpProbe::shortinfoQuery(const std::string& query, const std::string& queryId) const {
    return "LSL:shortinfo\r\n" + query + "\r\n" + std::to_string(port_) + " " + queryId + "\r\n";
}

// The close is the only mark of the answer's end, so an outlet that answers but stays connected
// makes this throw after kReplyTimeout.
std::string tcpExchange(std::uint16_t port, const std::string& request) {
    const int fd = connectTcp(port);
    sendText(fd, request);
    std::string answer;
    char buffer[4096];
    for (;;) {
        if (!waitReadable(fd, kReplyTimeout)) {
            ::close(fd);
            throw std::runtime_error("the outlet left the connection open");
        }
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(received));
    }
    ::close(fd);
    return answer;
}

// Only the uid and the buffer length vary. Value-Size 4 agrees with the float values that
// nextSample reads, and the last empty line ends the request's header.
std::string inletFeedRequest(const std::string& uid, std::int64_t maxBufferLength) {
    return "LSL:streamfeed/110 " + uid + "\r\n" + "Native-Byte-Order: 1234\r\n" + "Endian-Performance: 2500000\r\n" +
           "Has-IEEE754-Floats: 1\r\n" + "Supports-Subnormals: 1\r\n" + "Value-Size: 4\r\n" +
           "Data-Protocol-Version: 110\r\n" + "Max-Buffer-Length: " + std::to_string(maxBufferLength) + "\r\n" +
           "Max-Chunk-Length: 0\r\n" + "Hostname: localhost\r\n" + "Source-Id: \r\n" +
           "Session-Id: ostrelle-lsl-tests\r\n" + "\r\n";
}

// channelCount must match the stream: samples carry no length, so a wrong count would make
// nextSample lose its place in the feed.
FeedConsumer::FeedConsumer(std::uint16_t port, const std::string& request, std::size_t channelCount,
                           int receiveBufferBytes)
    : fd_(-1), channelCount_(channelCount) {
    if (receiveBufferBytes > 0) {
        // The buffer must be set before connecting to bound the advertised window.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
        const sockaddr_in address = loopback(port);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    } else {
        fd_ = connectTcp(port);
    }
    sendText(fd_, request);
}

FeedConsumer::~FeedConsumer() { ::close(fd_); }

void FeedConsumer::send(const std::string& text) { sendText(fd_, text); }

// Counts only unread bytes, those from offset_ on. On false, whatever has arrived stays buffered,
// so a later call can carry on from there.
bool FeedConsumer::fill(std::size_t wanted, milliseconds timeout) {
    char chunk[65536];
    while (buffer_.size() - offset_ < wanted) {
        if (!waitReadable(fd_, timeout)) return false;
        const ssize_t received = ::recv(fd_, chunk, sizeof chunk, 0);
        if (received <= 0) return false;
        // Drops the consumed bytes before appending, so the buffer does not grow with the feed.
        // This moves the unread bytes to the front: a position taken before a fill is not valid
        // after it.
        if (offset_ > 0) {
            buffer_.erase(0, offset_);
            offset_ = 0;
        }
        buffer_.append(chunk, static_cast<std::size_t>(received));
    }
    return true;
}

std::optional<std::string> FeedConsumer::nextLine(milliseconds timeout) {
    std::size_t end;
    while ((end = buffer_.find("\r\n", offset_)) == std::string::npos) {
        // Asking for one byte more than is unread forces at least one receive: with 5 unread bytes
        // it wants 6. The search then restarts at offset_, so a line end split between two
        // receives is still found.
        if (!fill(buffer_.size() - offset_ + 1, timeout)) return std::nullopt;
    }
    // The line keeps its "\r\n", which readResponse needs to recognise the blank line and
    // rawHeader_ needs to stay byte-exact.
    std::string line = buffer_.substr(offset_, end + 2 - offset_);
    offset_ = end + 2;
    rawHeader_ += line;
    return line;
}

// True means that an answer was read, not that the feed was accepted; callers tell these apart by
// statusLine(). A status other than 200 returns at once, without reading headers.
bool FeedConsumer::readResponse(milliseconds timeout) {
    const auto status = nextLine(timeout);
    if (!status) {  // a refusal carries no line end; the outlet closes after it
        statusLine_ = buffer_.substr(offset_);
        return !statusLine_.empty();
    }
    statusLine_ = trimmed(*status);
    if (statusLine_.find(" 200 ") == std::string::npos) return true;
    for (;;) {
        const auto line = nextLine(timeout);
        if (!line) return false;
        if (*line == "\r\n") return true;
        // Splits at the first colon, so a value may contain colons itself. A line without one sets
        // no header but is still in rawHeader_.
        const auto colon = line->find(':');
        if (colon != std::string::npos)
            headers_[lowercase(trimmed(line->substr(0, colon)))] = trimmed(line->substr(colon + 1));
    }
}

// A sample is a tag byte, an 8-byte timestamp unless the tag is 1, then one float per channel.
// With 2 channels that is 1 + 0 + 8 = 9 bytes for tag 1 and 1 + 8 + 8 = 17 otherwise. Without a
// stamp, timestamp stays 0.0.
std::optional<Sample> FeedConsumer::nextSample(milliseconds timeout) {
    if (!fill(1, timeout)) return std::nullopt;
    Sample sample;
    sample.tag = static_cast<std::uint8_t>(buffer_[offset_]);
    const std::size_t stampBytes = sample.tag == 1 ? 0 : sizeof(double);
    const std::size_t size = 1 + stampBytes + channelCount_ * sizeof(float);
    // Nothing has been consumed yet, so after a timeout offset_ is still on the tag and the call
    // can be repeated.
    if (!fill(size, timeout)) return std::nullopt;
    if (stampBytes) std::memcpy(&sample.timestamp, buffer_.data() + offset_ + 1, sizeof(double));
    sample.values.resize(channelCount_);
    // Copied with memcpy because the values follow a single tag byte and need not be aligned for
    // float.
    std::memcpy(sample.values.data(), buffer_.data() + offset_ + 1 + stampBytes, channelCount_ * sizeof(float));
    offset_ += size;
    return sample;
}

// Reads and discards what the outlet still sends until the close shows; a reset counts as the end
// too. The bytes go past buffer_, so samples should be read before this call.
bool FeedConsumer::waitForEnd(milliseconds timeout) {
    char chunk[65536];
    for (;;) {
        if (!waitReadable(fd_, timeout)) return false;
        const ssize_t received = ::recv(fd_, chunk, sizeof chunk, 0);
        if (received <= 0) return true;
    }
}

}  // namespace ostrelle_test::lsl
