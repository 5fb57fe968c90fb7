#include "platform/rfcomm_socket_connect.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace ostrelle::platform {

namespace {

// The kernel's Bluetooth socket interface, written out (no libbluetooth headers needed).
constexpr int kAfBluetooth = 31;
constexpr int kBtProtoRfcomm = 3;
constexpr int kSolBluetooth = 274;
constexpr int kBtSecurity = 4;
constexpr std::uint8_t kBtSecurityMedium = 2;  // authenticated link, encryption: what a bonded headset has

struct BtSecurity {
    std::uint8_t level;
    std::uint8_t keySize;
};

struct SockaddrRc {
    sa_family_t family;
    std::uint8_t address[6];  // least significant byte first: the last pair of the text form comes first
    std::uint8_t channel;
};

}  // namespace

RfcommConnection connectRfcommSocket(std::uint64_t address, int channel, std::chrono::milliseconds wait) {
    RfcommConnection connection;
    if (channel < 1 || channel > 30) {
        connection.error = EINVAL;
        return connection;
    }
    SocketHandle socket(::socket(kAfBluetooth, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, kBtProtoRfcomm));
    if (!socket.valid()) {
        connection.error = errno;
        return connection;
    }
    const BtSecurity security{kBtSecurityMedium, 0};
    // A kernel that refuses the level still connects with its own; the headset decides what it accepts.
    (void)::setsockopt(socket.get(), kSolBluetooth, kBtSecurity, &security, sizeof security);

    SockaddrRc remote{};
    remote.family = kAfBluetooth;
    for (int i = 0; i < 6; ++i) remote.address[i] = static_cast<std::uint8_t>(address >> (8 * i));
    remote.channel = static_cast<std::uint8_t>(channel);
    int result = -1;
    do {
        result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
    } while (result < 0 && errno == EINTR);
    if (result < 0 && errno != EINPROGRESS) {
        connection.error = errno;
        return connection;
    }
    if (result < 0) {
        pollfd writable{socket.get(), POLLOUT, 0};
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int ready = ::poll(&writable, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (ready > 0) break;
            if (ready == 0) {
                connection.error = ETIMEDOUT;
                return connection;
            }
            if (errno != EINTR) {
                connection.error = errno;
                return connection;
            }
        }
        int failure = 0;
        socklen_t length = sizeof failure;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &length) < 0) failure = errno;
        if (failure != 0) {
            connection.error = failure;
            return connection;
        }
    }
    // The RFCOMM client waits with poll and reads as on any blocking socket.
    const int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags >= 0) ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK);
    connection.socket = std::move(socket);
    return connection;
}

}  // namespace ostrelle::platform
