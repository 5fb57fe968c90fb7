#pragma once
// Accepts TCP connections to the outlet and serves each on its own thread, at most
// maxConnections at once: beyond that a new connection is closed at once.
//
// Threads: the acceptor thread alone owns connections_: it accepts, starts a serving thread per
// connection, joins and closes each as soon as it is finished, and stops a feed whose peer hangs
// up (a feed waiting for samples would not notice). When accepting fails, for instance for want
// of file descriptors, it pauses accepting for a moment or until a connection ends.
//
// Serving threads have small stacks (kConnectionStackBytes), so that a crowd of stalled
// connections costs little memory. The deepest thing they run is the evaluation of a peer's
// bounded query: the deepest one the bound lets through (a chain of 255 "=") takes about 200 KiB
// in pugixml 1.13, so the stack is more than twice that (and more again in a sanitizer build).
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <thread>

#include "feed_session.hpp"
#include "sized_stack_thread.hpp"
#include "socket_util.hpp"
#include "tcp_connection.hpp"

namespace ostrelle::lsl {

class TcpServer {
public:
    static constexpr std::size_t kConnectionStackBytes = 512 * 1024 + kSanitizerStackBytes;

    // listener is bound; context must outlive the server.
    TcpServer(Fd listener, const FeedContext& context, std::size_t maxConnections);
    // Stops accepting, stops every connection and waits for their threads.
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

private:
    struct Served {
        Served(Fd fd, WakeEvent& changed) : connection(std::move(fd), changed) {}
        TcpConnection connection;
        SizedStackThread thread;
    };
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kAcceptPause{100};

    void acceptLoop();
    void acceptOne(std::optional<Clock::time_point>& pausedUntil);
    // Joins and closes the finished connections; returns how many there were.
    std::size_t reapFinished();

    Fd listener_;
    const FeedContext& context_;
    const std::size_t maxConnections_;
    WakeEvent stop_;
    WakeEvent changed_;  // a connection started feeding or finished
    std::list<std::unique_ptr<Served>> connections_;
    std::thread acceptor_;
};

}  // namespace ostrelle::lsl
