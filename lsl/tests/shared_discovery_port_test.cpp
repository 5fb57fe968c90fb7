// The discovery port as other programs on this machine share it: liblsl binds it on any address
// with address reuse, and a query to 127.0.0.1 reaches only one of the sockets on it, the last
// bound. So must ours be bound, or it would take every loopback query from the others. Bound on
// any address, it must still answer nothing but this machine's loopback addresses in machine scope.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>

#include "api_config.hpp"
#include "outlet.hpp"
#include "socket_util.hpp"

namespace ostrelle::lsl {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSession = "shared-port-test";
constexpr std::chrono::milliseconds kReplyWait{5000};
// How long an unanswered query is waited for once a later one was answered.
constexpr std::chrono::milliseconds kSilenceWait{300};

// A UDP socket on address:port (port 0: one the system picks), optionally with address reuse.
class TestSocket {
public:
    TestSocket(in_addr_t hostOrderAddress, std::uint16_t port, bool reuseAddress = false)
        : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        if (!fd_.valid()) throw std::runtime_error(systemError("socket"));
        const int reuse = reuseAddress ? 1 : 0;
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        const sockaddr_in address = ipv4Address(hostOrderAddress, port);
        if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(systemError("bind"));
        port_ = boundPort(fd_.get());
    }

    std::uint16_t port() const { return port_; }

    bool sendTo(in_addr_t hostOrderAddress, std::uint16_t port, const std::string& datagram) const {
        const sockaddr_in address = ipv4Address(hostOrderAddress, port);
        return ::sendto(fd_.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                        sizeof address) == static_cast<ssize_t>(datagram.size());
    }

    std::optional<std::string> receive(std::chrono::milliseconds timeout) const {
        pollfd readable{fd_.get(), POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
        std::string datagram(65536, '\0');
        const ssize_t received = ::recv(fd_.get(), datagram.data(), datagram.size(), MSG_DONTWAIT);
        if (received < 0) return std::nullopt;
        datagram.resize(static_cast<std::size_t>(received));
        return datagram;
    }

    // A discovery query for the test stream that names this socket as the return port.
    std::string query(const std::string& queryId) const {
        return std::string("LSL:shortinfo\r\nsession_id='") + kSession + "' and name='Shared'\r\n" +
               std::to_string(port_) + " " + queryId + "\r\n";
    }

private:
    Fd fd_;
    std::uint16_t port_ = 0;
};

// The socket liblsl's responder binds on the discovery port.
TestSocket liblslResponder(std::uint16_t port) { return TestSocket(INADDR_ANY, port, true); }

std::string replyId(const std::optional<std::string>& reply) {
    return reply ? reply->substr(0, reply->find("\r\n")) : std::string("(no reply)");
}

// The machine-scope configuration of the tests, with discovery on the given port (0: any free one).
ApiConfig machineScope(std::uint16_t discoveryPort) {
    ApiConfig config = parseApiConfig(std::string("[ports]\nIPv6 = disable\n[multicast]\nResolveScope = machine\n") +
                                      "[lab]\nSessionID = " + kSession + "\n");
    config.multicastPort = discoveryPort;
    return config;
}

const StreamInfo kDescription({"Shared", "EEG", 1, 10.0, 1, "shared-src"}, "", "");

TEST(SharedDiscoveryPort, OursFirstThenLiblslsTheLoopbackQueryReachesLiblsls) {
    const Outlet outlet(kDescription, 100, machineScope(0));
    ASSERT_NE(outlet.discoveryPort(), 0);
    const TestSocket other = liblslResponder(outlet.discoveryPort());
    const TestSocket resolver(INADDR_LOOPBACK, 0);
    ASSERT_TRUE(resolver.sendTo(INADDR_LOOPBACK, outlet.discoveryPort(), resolver.query("1")));
    const auto received = other.receive(kReplyWait);
    ASSERT_TRUE(received) << "our responder took the query from the other program's";
    EXPECT_EQ(*received, resolver.query("1"));
}

TEST(SharedDiscoveryPort, LiblslsFirstThenOursTheLoopbackQueryReachesOurs) {
    const TestSocket other = liblslResponder(0);
    const Outlet outlet(kDescription, 100, machineScope(other.port()));
    ASSERT_EQ(outlet.discoveryPort(), other.port()) << "the port is not shared as liblsl shares it";
    const TestSocket resolver(INADDR_LOOPBACK, 0);
    ASSERT_TRUE(resolver.sendTo(INADDR_LOOPBACK, outlet.discoveryPort(), resolver.query("2")));
    EXPECT_EQ(replyId(resolver.receive(kReplyWait)), "2");
}

// An IPv4 address of this machine outside 127.0.0.0/8, in host order.
std::optional<in_addr_t> nonLoopbackAddress() {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return std::nullopt;
    std::optional<in_addr_t> found;
    for (const ifaddrs* entry = interfaces; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0) continue;
        const auto& address = *reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!isLoopback(address)) found = ntohl(address.sin_addr.s_addr);
    }
    ::freeifaddrs(interfaces);
    return found;
}

// Queries from this machine's own non-loopback address stand in for those of other machines:
// bound on any address, the discovery socket receives them, and they never leave the machine.
TEST(SharedDiscoveryPort, InMachineScopeOnlyLoopbackSourcesAreAnswered) {
    const auto local = nonLoopbackAddress();
    if (!local) GTEST_SKIP() << "this machine has no IPv4 address outside the loopback";
    const Outlet outlet(kDescription, 100, machineScope(0));
    ASSERT_NE(outlet.discoveryPort(), 0);
    const TestSocket outsider(*local, 0);
    const TestSocket resolver(INADDR_LOOPBACK, 0);
    ASSERT_TRUE(outsider.sendTo(INADDR_LOOPBACK, outlet.discoveryPort(), outsider.query("to-loopback")));
    ASSERT_TRUE(outsider.sendTo(*local, outlet.discoveryPort(), outsider.query("to-own-address")));
    // Handled in order: once the loopback query is answered, the two before it have been dealt with.
    ASSERT_TRUE(resolver.sendTo(INADDR_LOOPBACK, outlet.discoveryPort(), resolver.query("control")));
    EXPECT_EQ(replyId(resolver.receive(kReplyWait)), "control");
    EXPECT_EQ(replyId(outsider.receive(kSilenceWait)), "(no reply)");
}

}  // namespace
}  // namespace ostrelle::lsl
