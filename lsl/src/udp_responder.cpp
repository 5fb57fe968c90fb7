#include "udp_responder.hpp"

#include <pthread.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <exception>

#include "clock.hpp"
#include "udp_messages.hpp"

namespace ostrelle::lsl {

UdpResponder::UdpResponder(const StreamInfo& info, std::vector<Socket> sockets)
    : info_(info), shortinfo_(info.shortinfoXml()), sockets_(std::move(sockets)), thread_([this] {
          pthread_setname_np(pthread_self(), "lsl-responder");
          run();
      }) {}

UdpResponder::~UdpResponder() {
    stop_.signal();
    thread_.join();
}

void UdpResponder::run() {
    std::vector<pollfd> watched;
    for (const auto& socket : sockets_) watched.push_back({socket.fd.get(), POLLIN, 0});
    watched.push_back({stop_.fd(), POLLIN, 0});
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
            const double arrival = localClock();
            if (received <= 0 || source.sin_family != AF_INET) continue;
            try {
                answer(sockets_[i], std::string_view(buffer.data(), static_cast<std::size_t>(received)), source, arrival);
            } catch (const std::exception&) {  // this datagram goes unanswered; the responder goes on
            }
        }
    }
}

void UdpResponder::answer(const Socket& socket, std::string_view message, const sockaddr_in& source, double arrival) {
    const std::string_view method = requestMethod(message);
    std::string reply;
    sockaddr_in destination = source;
    if (method == "LSL:shortinfo") {
        const auto query = parseShortinfoQuery(message);
        if (!query || !info_.matches(query->query)) return;
        reply = shortinfoReply(query->queryId, shortinfo_);
        destination.sin_port = htons(query->returnPort);  // the resolver listens there, not on the source port
    } else if (method == "LSL:timedata" && socket.answersTimeProbes) {
        const auto probe = parseTimedataProbe(message);
        if (!probe) return;
        reply = timedataReply(*probe, arrival, localClock());
    } else {
        return;
    }
    ::sendto(socket.fd.get(), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
}

}  // namespace ostrelle::lsl
