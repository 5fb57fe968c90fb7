/*
 * Sets up the local sockets that carry the simulated links and turns their messages into bytes and
 * back. A listener is published under a path built from the folder, address and channel, and a
 * client connects to that same path. The first byte of a message tells the kinds apart: an
 * operation alone is a request, one with the response flag a response, and the notification mark a
 * notification. Setup failures are thrown by the listening side, while the connecting side reports
 * them through an error number and an empty descriptor.
 */
#include "ostrelle_sim/link.hpp"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace ostrelle::sim {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

// A negative number stands for no descriptor. Do not pass the descriptor already held: it would be
// closed and then kept.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace link {

namespace {

// Keeps the low 48 bits as twelve digits, zeros in front: 0x1A2B becomes 000000001A2B. Addresses
// that differ only above those bits get the same socket path.
std::string addressDigits(std::uint64_t address) { return fmt::format("{:012X}", address & 0xFFFFFFFFFFFFULL); }

sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too, so on Linux, with 108 bytes here, the longest path has
    // 107 characters. A listening path has four fewer, 103, because listenUnix() binds it with
    // ".new" added.
    if (path.size() >= sizeof(address.sun_path))
        throw std::system_error(ENAMETOOLONG, std::generic_category(), "socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

}  // namespace

std::string controlSocketPath(const std::string& folder) { return folder + "/control.sock"; }

std::string rfcommSocketPath(const std::string& folder, std::uint64_t address, int channel) {
    return fmt::format("{}/rfcomm-{}-{}.sock", folder, addressDigits(address), channel);
}

std::string bleSocketPath(const std::string& folder, std::uint64_t address) {
    return fmt::format("{}/ble-{}.sock", folder, addressDigits(address));
}

UniqueFd listenUnix(const std::string& path, int type) {
    // Bound under a name of its own and then renamed over the old file, so that a connect never finds the path
    // missing while a channel starts listening again.
    const std::string fresh = path + ".new";
    const sockaddr_un address = unixAddress(fresh);
    UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd) throw std::system_error(errno, std::generic_category(), "socket");
    ::unlink(fresh.c_str());
    // Bind fails when the file already exists, hence the unlink just before, which clears one left
    // by an interrupted start.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::system_error(errno, std::generic_category(), "bind " + fresh);
    // Listening starts before the rename, so a client that finds the final path is not refused for
    // coming too early.
    if (::listen(fd.get(), 16) != 0) throw std::system_error(errno, std::generic_category(), "listen " + fresh);
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        // Kept before the unlink, which may overwrite errno.
        const int error = errno;
        ::unlink(fresh.c_str());
        throw std::system_error(error, std::generic_category(), "rename to " + path);
    }
    return fd;
}

// An empty result comes with the reason in `error`. Only a refused connection is tried again,
// every half millisecond until kRefusedRetry has passed; a missing file, for instance, fails at
// once.
UniqueFd connectUnix(const std::string& path, int type, int& error) {
    error = 0;
    sockaddr_un address{};
    try {
        address = unixAddress(path);
    } catch (const std::system_error& e) {
        error = e.code().value();
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + kRefusedRetry;
    for (;;) {
        // Each attempt gets a new socket, because the state of one whose connect failed is not
        // specified.
        UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
        if (!fd) {
            error = errno;
            return {};
        }
        int result = 0;
        do {
            result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (result != 0 && errno == EINTR);
        if (result == 0) return fd;
        error = errno;
        if (error != ECONNREFUSED || std::chrono::steady_clock::now() >= deadline) return {};
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

bool sendAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The kernel may take only part of the bytes, so the loop goes on from what was sent.
        // Without MSG_NOSIGNAL a peer that has gone would raise SIGPIPE and end the process
        // instead of giving false.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

Bytes encode(const Request& request) {
    Bytes out;
    ByteWriter(out).u8(static_cast<std::uint8_t>(request.op)).u32le(request.id).bytes(request.body);
    return out;
}

Bytes encode(const Response& response) {
    Bytes out;
    ByteWriter(out)
        .u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(response.op) | kResponseFlag))
        .u32le(response.id)
        .u32le(response.error)
        .bytes(response.body);
    return out;
}

Bytes encode(const Notification& notification) {
    Bytes out;
    ByteWriter(out).u8(kNotificationMark).u16le(notification.handle).bytes(notification.value);
    return out;
}

std::optional<Request> decodeRequest(std::span<const std::uint8_t> message) {
    // Five bytes are the operation and the 32-bit id; a request with an empty body is exactly that
    // long.
    if (message.size() < 5 || (message[0] & kResponseFlag) != 0) return std::nullopt;
    return Request{static_cast<Op>(message[0]), readU32le(message, 1), Bytes(message.begin() + 5, message.end())};
}

std::optional<std::variant<Response, Notification>> decodeFromDevice(std::span<const std::uint8_t> message) {
    if (message.size() >= 3 && message[0] == kNotificationMark)
        return Notification{readU16le(message, 1), Bytes(message.begin() + 3, message.end())};
    // Nine bytes are the operation with its flag, the id and the error, which leaves an empty body
    // valid.
    if (message.size() >= 9 && (message[0] & kResponseFlag) != 0)
        return Response{static_cast<Op>(message[0] & ~kResponseFlag), readU32le(message, 1), readU32le(message, 5),
                        Bytes(message.begin() + 9, message.end())};
    return std::nullopt;
}

}  // namespace link
}  // namespace ostrelle::sim
