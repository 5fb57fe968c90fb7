#pragma once
// Answers discovery queries on the discovery and service sockets, and time probes on the service
// socket, on one thread.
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
    };

    // info must outlive the responder and stay unchanged while it runs.
    UdpResponder(const StreamInfo& info, std::vector<Socket> sockets);
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

private:
    void run();
    void answer(const Socket& socket, std::string_view message, const sockaddr_in& source, double arrival);

    const StreamInfo& info_;
    const std::string shortinfo_;
    std::vector<Socket> sockets_;
    WakeEvent stop_;
    std::thread thread_;
};

}  // namespace ostrelle::lsl
