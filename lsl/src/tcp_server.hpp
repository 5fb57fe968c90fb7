#pragma once
// Accepts TCP connections to the outlet and serves each on its own thread.
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "feed_session.hpp"
#include "socket_util.hpp"

namespace ostrelle::lsl {

class TcpServer {
public:
    // listener is bound; context must outlive the server.
    TcpServer(Fd listener, const FeedContext& context);
    // Stops accepting, shuts every connection down and waits for their threads.
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

private:
    struct Connection {
        Fd fd;
        std::atomic<bool> finished{false};
        std::thread thread;
    };

    void acceptLoop();
    void reapFinished();

    Fd listener_;
    const FeedContext& context_;
    WakeEvent stop_;
    std::mutex mutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::thread acceptor_;
};

}  // namespace ostrelle::lsl
