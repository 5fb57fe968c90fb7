#include "outlet.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "clock.hpp"
#include "lsl_c.h"
#include "sample_codec.hpp"
#include "tcp_server.hpp"
#include "udp_responder.hpp"
#include "uuid.hpp"

namespace ostrelle::lsl {
namespace {

// Rate assumed for buffer sizes of streams without a regular rate.
constexpr double kIrregularRateForBuffers = 100.0;

in_addr_t parseIpv4(const std::string& text) {
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) throw std::runtime_error("not an IPv4 address: " + text);
    return ntohl(address.s_addr);
}

bool isMulticast(in_addr_t hostOrder) { return (hostOrder >> 28) == 0xE; }

// Joins every multicast group of the scope on every multicast-capable IPv4 interface; a group
// that cannot be joined on one interface is skipped.
void joinGroups(int fd, const ApiConfig& config) {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return;
    for (const auto& group : config.ipv4ResolveAddresses()) {
        const in_addr_t groupAddress = parseIpv4(group);
        if (!isMulticast(groupAddress)) continue;
        for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_MULTICAST) == 0)
                continue;
            ip_mreq membership{};
            membership.imr_multiaddr.s_addr = htonl(groupAddress);
            membership.imr_interface = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership);
        }
    }
    ::freeifaddrs(interfaces);
}

// The shared discovery socket, bound as liblsl binds it (address reuse, and any address unless
// ListenAddress names one) so that a query to 127.0.0.1 reaches whichever responder on this
// machine bound last, another program's as well as ours. A more specific bind would take every
// such query from the others. Invalid when the port is held by a program that does not share it.
// On a loopback-only configuration it joins no group, takes no datagram sent to groups that other
// sockets joined, and the responder answers loopback sources only.
Fd openDiscoverySocket(const ApiConfig& config, in_addr_t bindAddress) {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) throw std::runtime_error(systemError("socket"));
    const int reuse = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const sockaddr_in address = ipv4Address(bindAddress, config.multicastPort);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return Fd{};
    if (config.loopbackOnly()) {
        const int joinedGroupsOnly = 0;
        ::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_ALL, &joinedGroupsOnly, sizeof joinedGroupsOnly);
    } else {
        const int ttl = config.multicastTtl();
        ::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        joinGroups(fd.get(), config);
    }
    return fd;
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

std::size_t bufferedSamples(std::int32_t maxBuffered, int flags, double nominalSrate) {
    const double rate = nominalSrate > 0.0 ? nominalSrate : kIrregularRateForBuffers;
    double samples = 0.0;
    if ((flags & transp_bufsize_samples) != 0) samples = maxBuffered;
    else if ((flags & transp_bufsize_thousandths) != 0) samples = maxBuffered * rate / 1000.0;
    else samples = maxBuffered * rate;
    constexpr double kMostSamples = 1e12;  // queues grow on demand; this only keeps the conversion defined
    return samples < 1.0 ? 1 : static_cast<std::size_t>(std::ceil(std::min(samples, kMostSamples)));
}

Outlet::Outlet(const StreamInfo& description, std::size_t maxBufferedSamples, const ApiConfig& config)
    : info_(description) {
    if (info_.channelFormat() != cft_float32) throw std::invalid_argument("This outlet carries float32 streams only.");
    if (info_.channelCount() < 1) throw std::invalid_argument("An outlet needs at least one channel.");

    const bool loopback = config.loopbackOnly();
    const in_addr_t serviceAddress = loopback ? INADDR_LOOPBACK : INADDR_ANY;
    in_addr_t discoveryAddress = INADDR_ANY;
    if (!loopback && !config.listenAddress.empty()) discoveryAddress = parseIpv4(config.listenAddress);

    Fd listener = bindInRange(SOCK_STREAM, serviceAddress, config.basePort, config.portRange, config.allowRandomPorts);
    Fd service = bindInRange(SOCK_DGRAM, serviceAddress, config.basePort, config.portRange, config.allowRandomPorts);
    Fd discovery = openDiscoverySocket(config, discoveryAddress);
    if (discovery.valid()) discoveryPort_ = boundPort(discovery.get());

    info_.setField("uid", randomUuid());
    info_.setField("session_id", config.sessionId);
    info_.setField("hostname", hostName());
    info_.setCreatedAt(localClock());
    info_.setPorts(boundPort(listener.get()), boundPort(service.get()));

    context_ = std::make_unique<FeedContext>(
        FeedContext{info_, info_.field("uid"), info_.shortinfoXml(), info_.fullinfoXml(), consumers_,
                    static_cast<std::size_t>(info_.channelCount()), maxBufferedSamples, config.requestTimeout});
    std::vector<UdpResponder::Socket> udpSockets;
    udpSockets.push_back({std::move(service), true});
    if (discovery.valid()) udpSockets.push_back({std::move(discovery), false, loopback});
    tcp_ = std::make_unique<TcpServer>(std::move(listener), *context_, config.maxConnections);
    udp_ = std::make_unique<UdpResponder>(info_, std::move(udpSockets));
}

Outlet::~Outlet() {
    udp_.reset();
    consumers_.closeAll();
    tcp_.reset();
}

void Outlet::push(const float* values, double timestamp) {
    if (consumers_.empty()) return;
    thread_local std::vector<std::byte> encoded;
    encoded.clear();
    appendSample(encoded, timestamp, values, static_cast<std::size_t>(info_.channelCount()));
    consumers_.pushToAll(encoded.data());
}

}  // namespace ostrelle::lsl
