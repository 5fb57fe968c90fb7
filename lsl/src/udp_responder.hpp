#pragma once
// Answers discovery queries on the discovery and service sockets, and time probes on the service
// socket.
//
// Threads: the receiver reads every datagram and answers time probes at once; it hands bounded
// discovery queries to the query thread, which evaluates them and replies. So no query, however
// slow, holds a time probe up. Queries beyond kMostPendingQueries are dropped, as a full socket
// buffer would drop them. mutex_ guards pending_ and stopping_ only; no reply is sent under it.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "socket_util.hpp"
#include "stream_info.hpp"

namespace ostrelle::lsl {

class UdpResponder {
public:
    struct Socket {
        Fd fd;
        bool answersTimeProbes = false;
        // Datagrams from any other source than this machine's loopback addresses are dropped unanswered.
        bool loopbackPeersOnly = false;
    };

    // info must outlive the responder and stay unchanged while it runs.
    UdpResponder(const StreamInfo& info, std::vector<Socket> sockets);
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

private:
    struct PendingQuery {
        int fd = -1;  // the socket it came in on, which the reply leaves from
        sockaddr_in destination{};
        std::string query;
        std::string queryId;
    };
    static constexpr std::size_t kMostPendingQueries = 64;

    void receive();
    void handle(const Socket& socket, std::string_view message, const sockaddr_in& source, double arrival);
    void answerQueries();

    const StreamInfo& info_;
    const std::string shortinfo_;
    std::vector<Socket> sockets_;
    WakeEvent stop_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<PendingQuery> pending_;
    bool stopping_ = false;
    std::thread queryThread_;
    std::thread receiver_;
};

}  // namespace ostrelle::lsl
