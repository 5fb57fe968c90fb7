/*
 * Runs two threads over a set of UDP sockets. The receiver polls them, stamps each arrival,
 * filters by peer and dispatches on the method line: a time probe is answered on the spot, a
 * shortinfo query goes into pending_. The query thread takes queries in arrival order, evaluates
 * them against info_ and sends the text cached in shortinfo_. At shutdown the receiver is joined
 * first, so nothing can be queued once the queue has been cleared.
 */
#include "udp_responder.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <exception>

#include "clock.hpp"
#include "peer_query.hpp"
#include "udp_messages.hpp"

namespace ostrelle::lsl {
namespace {

// MSG_DONTWAIT keeps a full send buffer from holding up the calling thread, and the result is
// ignored, so a failed send loses that one reply only.
void sendReply(int fd, const std::string& reply, const sockaddr_in& destination) {
    ::sendto(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
}

}  // namespace

// The description is rendered once here and reused for each reply. The threads start in the body,
// when all members they use are already built.
UdpResponder::UdpResponder(const StreamInfo& info, std::vector<Socket> sockets)
    : info_(info), shortinfo_(info.shortinfoXml()), sockets_(std::move(sockets)) {
    queryThread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "lsl-queries");
        answerQueries();
    });
    // If the second thread cannot start, the destructor does not run, and destroying a joinable
    // std::thread would end the process. So the query thread is stopped and joined here before the
    // exception goes on.
    try {
        receiver_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "lsl-responder");
            receive();
        });
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        queryThread_.join();
        throw;
    }
}

UdpResponder::~UdpResponder() {
    stop_.signal();
    receiver_.join();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
    }
    queued_.notify_all();
    queryThread_.join();
}

void UdpResponder::receive() {
    std::vector<pollfd> watched;
    for (const auto& socket : sockets_) watched.push_back({socket.fd.get(), POLLIN, 0});
    // The stop event goes last, so that watched[i] belongs to sockets_[i] and back() is the stop
    // event.
    watched.push_back({stop_.fd(), POLLIN, 0});
    // Larger than any IPv4 UDP payload (65507 bytes), so no datagram is cut short.
    std::vector<char> buffer(65536);
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched.back().revents != 0) return;
        for (std::size_t i = 0; i < sockets_.size(); ++i) {
            if ((watched[i].revents & POLLIN) == 0) continue;
            sockaddr_in source{};
            socklen_t sourceLength = sizeof source;
            const ssize_t received = ::recvfrom(sockets_[i].fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                                reinterpret_cast<sockaddr*>(&source), &sourceLength);
            // Taken before parsing, so that t1 in a time reply does not include the work done
            // here.
            const double arrival = localClock();
            if (received <= 0 || source.sin_family != AF_INET) continue;
            if (sockets_[i].loopbackPeersOnly && !isLoopback(source)) continue;
            try {
                handle(sockets_[i], std::string_view(buffer.data(), static_cast<std::size_t>(received)), source,
                       arrival);
            } catch (const std::exception&) {  // this datagram goes unanswered; the responder goes on
            }
        }
    }
}

void UdpResponder::handle(const Socket& socket, std::string_view message, const sockaddr_in& source, double arrival) {
    const std::string_view method = requestMethod(message);
    if (method == "LSL:shortinfo") {
        auto query = parseShortinfoQuery(message);
        if (!query || !isBoundedQuery(query->query)) return;
        sockaddr_in destination = source;
        destination.sin_port = htons(query->returnPort);  // the resolver listens there, not on the source port
        {
            std::lock_guard lock(mutex_);
            // Checked under the same lock as the push, so the queue never holds more than 64
            // entries.
            if (pending_.size() >= kMostPendingQueries) return;
            pending_.push_back({socket.fd.get(), destination, std::move(query->query), std::move(query->queryId)});
        }
        queued_.notify_one();
    } else if (method == "LSL:timedata" && socket.answersTimeProbes) {
        const auto probe = parseTimedataProbe(message);
        if (probe) sendReply(socket.fd.get(), timedataReply(*probe, arrival, localClock()), source);
    }
}

void UdpResponder::answerQueries() {
    for (;;) {
        PendingQuery next;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            // Stopping wins over queries that are still waiting.
            if (stopping_) return;
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        // The lock is released by now, so the receiver can queue more while a query is evaluated.
        // A query that does not match gets no reply at all.
        try {
            if (info_.matches(next.query))
                sendReply(next.fd, shortinfoReply(next.queryId, shortinfo_), next.destination);
        } catch (const std::exception&) {  // this query goes unanswered; the thread goes on
        }
    }
}

}  // namespace ostrelle::lsl
