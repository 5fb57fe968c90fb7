#pragma once
// Thin helpers over POSIX sockets.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace ostrelle::lsl {

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A wake-up signal that poll() can watch.
class WakeEvent {
public:
    WakeEvent();
    void signal();
    // Takes back every signal given so far, so that poll() waits again.
    void clear();
    int fd() const { return fd_.get(); }

private:
    Fd fd_;
};

sockaddr_in ipv4Address(in_addr_t hostOrderAddress, std::uint16_t port);
std::uint16_t boundPort(int fd);
// Whether address is in 127.0.0.0/8, so that a datagram from it came from this machine.
bool isLoopback(const sockaddr_in& address);

// A socket bound to the first free port of [base, base + range) on address; failing that, to a
// port the system picks when allowRandom is set. No address reuse. Throws std::runtime_error.
Fd bindInRange(int type, in_addr_t hostOrderAddress, std::uint16_t base, std::uint16_t range, bool allowRandom);

// Writes everything; false when the peer is gone or the socket was shut down.
bool sendAll(int fd, const void* data, std::size_t size);

// A message naming the failed call and errno.
std::string systemError(const std::string& what);

}  // namespace ostrelle::lsl
