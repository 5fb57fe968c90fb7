// The RFCOMM shim, preloaded into this program (CTest sets LD_PRELOAD): a program's own AF_BLUETOOTH socket
// calls reach the simulator's RFCOMM channels, blocking or not, and leave every other socket alone.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "ostrelle_sim/config.hpp"
#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using ostrelle::sim::CommandChannel;

// These four values repeat the shim's enum and must stay equal to it: its socket() passes any
// other domain or protocol on to the C library.
constexpr int kAfBluetooth = 31;
constexpr int kBtprotoRfcomm = 3;
constexpr int kSolBluetooth = 274;
constexpr int kBtSecurity = 4;
constexpr std::uint8_t kSecurityMedium = 2;
constexpr auto kBoundedWait = std::chrono::seconds(10);

// The shim casts the connect address to its own struct, so the field order and sizes here must
// match. With a two-byte family, the channel sits at offset 8; the shim wants at least 9 bytes,
// and sizeof gives 10 with padding.
struct RfcommAddress {
    sa_family_t family;
    std::uint8_t bdaddr[6];
    std::uint8_t channel;
};

struct BtSecurity {
    std::uint8_t level;
    std::uint8_t keySize;
};

RfcommAddress rfcommAddress(std::uint64_t address, int channel) {
    RfcommAddress result{};
    result.family = kAfBluetooth;
    // For 0x0011223344AA this stores AA in bdaddr[0] and 00 in bdaddr[5]. The shim prints from
    // bdaddr[5] down, so the socket name reads 0011223344AA again. Bits above the low 48 are
    // dropped.
    for (int i = 0; i < 6; ++i) result.bdaddr[i] = static_cast<std::uint8_t>(address >> (8 * i));  // last pair first
    result.channel = static_cast<std::uint8_t>(channel);
    return result;
}

int connectRfcomm(int fd, std::uint64_t address, int channel) {
    const RfcommAddress target = rfcommAddress(address, channel);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

class BluezMockRfcommShim : public ::testing::Test {
protected:
    // GoogleTest runs TearDown even when an assertion here fails, so stop() can be reached without
    // start().
    void SetUp() override {
        const int probe = ::socket(kAfBluetooth, SOCK_STREAM, kBtprotoRfcomm);
        ASSERT_GE(probe, 0) << "no RFCOMM socket (" << std::strerror(errno)
                            << "): run this program with LD_PRELOAD naming the ostrelle_rfcomm_shim library";
        ::close(probe);
        ::setenv("OSTRELLE_SIM_DIR", folder_.path().c_str(), 1);
        simulator_.start();
        // There is no break, so if several headsets match, the last one is used.
        for (ostrelle::sim::Headset* headset : simulator_.headsets())
            if (headset->config().rfcomm && headset->config().family == ostrelle::sim::Family::Strova)
                mainModel_ = headset;
        ASSERT_NE(mainModel_, nullptr) << "the default headsets have no main model over RFCOMM";
    }
    void TearDown() override {
        simulator_.stop();
        ::unsetenv("OSTRELLE_SIM_DIR");
    }

    std::uint64_t address() const { return mainModel_->config().address; }
    int commandChannel() const { return mainModel_->config().commandChannel; }

    // Must be declared before simulator_, whose initializer reads this path; members are also
    // destroyed in reverse, so the folder outlives the simulator.
    ostrelle_test::TempDir folder_;
    ostrelle::sim::Simulator simulator_{ostrelle::sim::defaultSimulatorConfig(), folder_.path().string()};
    ostrelle::sim::Headset* mainModel_ = nullptr;
};

// Reads until `count` bytes came or the wait ran out.
std::vector<std::uint8_t> readBytes(int fd, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    // The wait starts anew for each poll, so it bounds the gap between chunks, not the whole read.
    // A timeout, error or closed peer returns what has come so far, and one recv may bring more
    // than count, which a comparison with the expected bytes then shows.
    while (bytes.size() < count) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(kBoundedWait).count())) <= 0) break;
        std::uint8_t buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

TEST_F(BluezMockRfcommShim, ABluetoothSocketReachesTheCommandChannelBothWays) {
    const int fd = ::socket(kAfBluetooth, SOCK_STREAM | SOCK_CLOEXEC, kBtprotoRfcomm);
    ASSERT_GE(fd, 0);
    const BtSecurity wanted{kSecurityMedium, 0};
    EXPECT_EQ(::setsockopt(fd, kSolBluetooth, kBtSecurity, &wanted, sizeof wanted), 0);
    BtSecurity seen{};
    socklen_t length = sizeof seen;
    EXPECT_EQ(::getsockopt(fd, kSolBluetooth, kBtSecurity, &seen, &length), 0);
    EXPECT_EQ(seen.level, kSecurityMedium);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

    ASSERT_EQ(connectRfcomm(fd, address(), commandChannel()), 0) << std::strerror(errno);
    // A stream connect on AF_UNIX can succeed while the connection is still queued, so wait until
    // the simulator reports the channel open before using it.
    ASSERT_TRUE(mainModel_->waitForOpenChannels(CommandChannel::Framed, 1, kBoundedWait));

    const std::vector<std::uint8_t> sent = {0xAB, 0xCD, 0xEF};
    ASSERT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
    EXPECT_TRUE(mainModel_->waitForReceivedBytes(sent.size(), kBoundedWait));

    const std::vector<std::uint8_t> injected = {0xF6, 0x02, 0xF1};
    mainModel_->inject({CommandChannel::Framed, injected, std::nullopt});
    EXPECT_EQ(readBytes(fd, injected.size()), injected);
    ::close(fd);
}

TEST_F(BluezMockRfcommShim, ANonBlockingSocketConnectsAndStaysNonBlocking) {
    const int fd = ::socket(kAfBluetooth, SOCK_STREAM | SOCK_NONBLOCK, kBtprotoRfcomm);
    ASSERT_GE(fd, 0);
    const int result = connectRfcomm(fd, address(), commandChannel());
    // The shim itself answers 0 on success; EINPROGRESS is accepted too, as the usual answer of a
    // non-blocking connect.
    ASSERT_TRUE(result == 0 || errno == EINPROGRESS) << std::strerror(errno);
    pollfd writable{fd, POLLOUT, 0};
    ASSERT_EQ(::poll(&writable, 1, 10000), 1);
    // Starts at -1 so that a call which leaves it untouched cannot pass for "no error".
    int error = -1;
    socklen_t length = sizeof error;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length), 0);
    EXPECT_EQ(error, 0);
    // The shim may swap in a fresh socket under the same number while it retries, and has to carry
    // this flag over.
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    std::uint8_t byte = 0;
    // Nothing was sent, so a socket that had turned blocking would hang here instead of failing
    // with EAGAIN.
    EXPECT_EQ(::recv(fd, &byte, 1, 0), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(fd);
}

// One connection per channel, as on a real link: a second is refused while the first is open, a channel is
// free again right after its connection closed, and a channel nobody serves fails at once.
TEST_F(BluezMockRfcommShim, ChannelsRefuseASecondConnectionAndServeAgainAfterAClose) {
    const int first = ::socket(kAfBluetooth, SOCK_STREAM, kBtprotoRfcomm);
    ASSERT_EQ(connectRfcomm(first, address(), commandChannel()), 0) << std::strerror(errno);
    // The channel must be taken before the second attempt, or that one might not be refused.
    ASSERT_TRUE(mainModel_->waitForOpenChannels(CommandChannel::Framed, 1, kBoundedWait));

    const int second = ::socket(kAfBluetooth, SOCK_STREAM, kBtprotoRfcomm);
    // The shim retries a refusal for up to 50 ms before giving up, so this call takes about that
    // long.
    EXPECT_EQ(connectRfcomm(second, address(), commandChannel()), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    ::close(second);

    ::close(first);
    const int again = ::socket(kAfBluetooth, SOCK_STREAM, kBtprotoRfcomm);
    // No wait is needed after the close: the same retry covers the moment until the channel
    // listens again.
    EXPECT_EQ(connectRfcomm(again, address(), commandChannel()), 0) << std::strerror(errno);
    ::close(again);

    const int unserved = ::socket(kAfBluetooth, SOCK_STREAM, kBtprotoRfcomm);
    // Relies on the default headset not serving channel 30. With no socket file of that name
    // connect gives ENOENT, which the shim does not retry.
    EXPECT_EQ(connectRfcomm(unserved, address(), 30), -1);
    EXPECT_EQ(errno, ENOENT);
    ::close(unserved);
}

TEST_F(BluezMockRfcommShim, OtherSocketsAreLeftToTheSystem) {
    // L2CAP is not taken over: this machine has no Bluetooth.
    EXPECT_EQ(::socket(kAfBluetooth, SOCK_SEQPACKET, 0), -1);
    EXPECT_EQ(errno, EAFNOSUPPORT);

    // A descriptor number that comes back as a new RFCOMM socket starts without the old one's security level.
    const int rfcomm = ::socket(kAfBluetooth, SOCK_STREAM, kBtprotoRfcomm);
    ASSERT_GE(rfcomm, 0);
    const BtSecurity wanted{kSecurityMedium, 0};
    ASSERT_EQ(::setsockopt(rfcomm, kSolBluetooth, kBtSecurity, &wanted, sizeof wanted), 0);
    ::close(rfcomm);
    // POSIX hands out the lowest free descriptor, so opening right after the close normally gives
    // the same number, unless another thread takes it first.
    const int again = ::socket(kAfBluetooth, SOCK_STREAM, kBtprotoRfcomm);
    ASSERT_EQ(again, rfcomm) << "the descriptor number was not reused; the check below would prove nothing";
    // Starts at the old level, so the 0 checked below can only have been written by getsockopt.
    BtSecurity seen{kSecurityMedium, 0};
    socklen_t length = sizeof seen;
    ASSERT_EQ(::getsockopt(again, kSolBluetooth, kBtSecurity, &seen, &length), 0);
    EXPECT_EQ(seen.level, 0);
    ::close(again);
}

}  // namespace
