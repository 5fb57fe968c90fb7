/*
 * Wraps descriptors, wake-up events and IPv4 sockets so that descriptors close themselves and
 * failures come back as exceptions or return values. In an Fd, -1 means that it owns nothing,
 * which is how a moved-from object avoids a second close. systemError() reads errno, so it has to
 * be called before another call can change it.
 */
#include "socket_util.hpp"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ostrelle::lsl {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_.valid()) throw std::runtime_error(systemError("eventfd"));
}

void WakeEvent::signal() {
    const std::uint64_t one = 1;
    // Adds one to the event's counter, which makes it readable. A write refused because the
    // counter is full loses nothing, since the event is readable already.
    [[maybe_unused]] const auto written = ::write(fd_.get(), &one, sizeof one);
}

void WakeEvent::clear() {
    std::uint64_t count = 0;
    // One read resets the counter however many signals it holds; with none pending, EFD_NONBLOCK
    // makes it fail at once instead of waiting.
    [[maybe_unused]] const auto read = ::read(fd_.get(), &count, sizeof count);
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

sockaddr_in ipv4Address(in_addr_t hostOrderAddress, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(hostOrderAddress);
    address.sin_port = htons(port);
    return address;
}

std::uint16_t boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

bool isLoopback(const sockaddr_in& address) { return (ntohl(address.sin_addr.s_addr) >> 24) == 127; }

Fd bindInRange(int type, in_addr_t hostOrderAddress, std::uint16_t base, std::uint16_t range, bool allowRandom) {
    auto tryBind = [&](std::uint16_t port) {
        // Each try gets a new socket; one that fails to bind is closed when fd goes out of scope.
        Fd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
        if (!fd.valid()) throw std::runtime_error(systemError("socket"));
        const sockaddr_in address = ipv4Address(hostOrderAddress, port);
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return Fd{};
        return fd;
    };
    // The counter has 32 bits so that it can pass 65535: base 65530 with range 10 tries 65530 to
    // 65535 and ends, where 16 bits would wrap to 0.
    for (std::uint32_t port = base; port < std::uint32_t{base} + range && port <= 65535; ++port) {
        if (Fd fd = tryBind(static_cast<std::uint16_t>(port)); fd.valid()) return fd;
    }
    if (allowRandom) {
        if (Fd fd = tryBind(0); fd.valid()) return fd;
    }
    throw std::runtime_error("no free port in " + std::to_string(base) + "-" + std::to_string(base + range - 1));
}

bool sendAll(int fd, const void* data, std::size_t size) {
    const auto* cursor = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that could end the
        // process. A call may take just part of the data, so the loop continues with the rest.
        const ssize_t sent = ::send(fd, cursor, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        cursor += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace ostrelle::lsl
