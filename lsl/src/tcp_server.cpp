/*
 * Runs one poll loop that takes in connections, notices consumers hanging up and clears away
 * finished connections. Each accepted socket gets a Served entry whose thread runs
 * serveConnection() and then finish(); the signal on changed_ wakes the loop, which joins the
 * thread and erases the entry. When resources run short, acceptOne() sets pausedUntil, and the
 * loop leaves the listener out of the poll until then. connections_ needs no lock, because the
 * destructor touches it after joining the acceptor.
 */
#include "tcp_server.hpp"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace ostrelle::lsl {
namespace {

constexpr int kBacklog = 10;

// Errors of accept() that concern only the connection it would have returned.
bool affectsOneConnection(int error) {
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EPROTO ||
           error == EPERM;
}

int millisecondsUntil(std::chrono::steady_clock::time_point when) {
    // Rounded up, so that poll() does not wake just before the deadline and spin on timeouts of 0:
    // 0.4 ms left gives 1.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

TcpServer::TcpServer(Fd listener, const FeedContext& context, std::size_t maxConnections)
    : listener_(std::move(listener)), context_(context), maxConnections_(maxConnections) {
    if (::listen(listener_.get(), kBacklog) != 0) throw std::runtime_error(systemError("listen"));
    // Readiness may pass before accept() runs (the peer resets); accept must not block then.
    ::fcntl(listener_.get(), F_SETFL, ::fcntl(listener_.get(), F_GETFL) | O_NONBLOCK);
    acceptor_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "lsl-acceptor");
        acceptLoop();
    });
}

TcpServer::~TcpServer() {
    stop_.signal();
    acceptor_.join();
    // All connections are stopped before the first join, so that they wind down at the same time
    // and not one after another.
    for (const auto& served : connections_) served->connection.stop();
    for (const auto& served : connections_) served->thread.join();
}

std::size_t TcpServer::reapFinished() {
    std::size_t reaped = 0;
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->connection.finished()) {
            (*it)->thread.join();
            it = connections_.erase(it);  // closes the socket
            ++reaped;
        } else {
            ++it;
        }
    }
    return reaped;
}

void TcpServer::acceptLoop() {
    std::optional<Clock::time_point> pausedUntil;
    std::vector<pollfd> watched;
    std::vector<TcpConnection*> watchedFeeds;
    for (;;) {
        changed_.clear();  // before looking, so that a change from now on wakes the poll below
        if (reapFinished() > 0) pausedUntil.reset();  // descriptors may be free again
        if (pausedUntil && Clock::now() >= *pausedUntil) pausedUntil.reset();
        const bool accepting = !pausedUntil;
        watched.assign({{stop_.fd(), POLLIN, 0}, {changed_.fd(), POLLIN, 0}});
        if (accepting) watched.push_back({listener_.get(), POLLIN, 0});
        // Ties the two vectors together: watchedFeeds[i] belongs to watched[firstFeed + i].
        // firstFeed is 3 while accepting and 2 during a pause.
        const std::size_t firstFeed = watched.size();
        watchedFeeds.clear();
        for (const auto& served : connections_) {
            if (!served->connection.watchesHangUp()) continue;
            // POLLRDHUP reports that the peer has closed its sending side. poll() adds errors and
            // full hang-ups unasked, so the check below takes any event.
            watched.push_back({served->connection.fd(), POLLRDHUP, 0});
            watchedFeeds.push_back(&served->connection);
        }
        // -1 waits without limit; during a pause the timeout makes the loop come round to accept
        // again.
        const int timeout = pausedUntil ? millisecondsUntil(*pausedUntil) : -1;
        if (::poll(watched.data(), watched.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[0].revents != 0) return;
        for (std::size_t i = 0; i < watchedFeeds.size(); ++i) {
            // The pointers are still good, as entries are erased in reapFinished() alone, before
            // the list is filled. A stopped feed is no longer watched, so its closed socket does
            // not keep waking the loop.
            if (watched[firstFeed + i].revents != 0) watchedFeeds[i]->stop();  // the consumer has gone
        }
        // Index 2 is the listener only while accepting; during a pause it may be a feed or lie
        // past the end, so accepting is tested first.
        if (accepting && (watched[2].revents & POLLIN) != 0) acceptOne(pausedUntil);
    }
}

void TcpServer::acceptOne(std::optional<Clock::time_point>& pausedUntil) {
    Fd accepted(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted.valid()) {
        // A connection that cannot be accepted keeps the listener readable, so without the pause
        // the loop would spin.
        if (!affectsOneConnection(errno)) pausedUntil = Clock::now() + kAcceptPause;  // out of descriptors or memory
        return;
    }
    if (connections_.size() >= maxConnections_) return;  // closed at once
    const int noDelay = 1;
    ::setsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    auto served = std::make_unique<Served>(std::move(accepted), changed_);
    // The reference stays valid for the thread because Served lives on the heap: moving the
    // unique_ptr into the list does not move the object.
    TcpConnection& connection = served->connection;
    try {
        served->thread = SizedStackThread(kConnectionStackBytes, [this, &connection] {
            pthread_setname_np(pthread_self(), "lsl-consumer");
            try {
                serveConnection(connection, context_);
            } catch (...) {  // only this connection ends
            }
            // Also reached after an exception; without it the entry would not be reaped and would
            // keep counting towards maxConnections_.
            connection.finish();
        });
    } catch (const std::system_error&) {  // no thread to serve it: closed unanswered, and accepting pauses
        pausedUntil = Clock::now() + kAcceptPause;
        return;
    }
    connections_.push_back(std::move(served));
}

}  // namespace ostrelle::lsl
