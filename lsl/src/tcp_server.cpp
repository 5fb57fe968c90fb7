#include "tcp_server.hpp"

#include <pthread.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace ostrelle::lsl {

namespace {
constexpr int kBacklog = 10;
}

TcpServer::TcpServer(Fd listener, const FeedContext& context) : listener_(std::move(listener)), context_(context) {
    if (::listen(listener_.get(), kBacklog) != 0) throw std::runtime_error(systemError("listen"));
    acceptor_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "lsl-acceptor");
        acceptLoop();
    });
}

TcpServer::~TcpServer() {
    stop_.signal();
    acceptor_.join();
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (const auto& connection : connections) ::shutdown(connection->fd.get(), SHUT_RDWR);
    for (const auto& connection : connections) connection->thread.join();
}

void TcpServer::reapFinished() {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            if ((*it)->finished.load()) finished.splice(finished.end(), connections_, it);
            it = next;
        }
    }
    for (const auto& connection : finished) connection->thread.join();
}

void TcpServer::acceptLoop() {
    pollfd watched[2] = {{listener_.get(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents != 0) return;
        if ((watched[0].revents & POLLIN) == 0) continue;
        Fd accepted(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!accepted.valid()) continue;
        const int noDelay = 1;
        ::setsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        reapFinished();
        auto connection = std::make_unique<Connection>();
        connection->fd = std::move(accepted);
        Connection& served = *connection;
        {
            std::lock_guard lock(mutex_);
            connections_.push_back(std::move(connection));
        }
        try {
            served.thread = std::thread([this, &served] {
                pthread_setname_np(pthread_self(), "lsl-consumer");
                try {
                    serveConnection(served.fd.get(), context_);
                } catch (...) {  // only this connection ends
                }
                ::shutdown(served.fd.get(), SHUT_RDWR);
                served.finished.store(true);
            });
        } catch (const std::system_error&) {  // no thread to serve it: closed unanswered
            std::lock_guard lock(mutex_);
            connections_.pop_back();
        }
    }
}

}  // namespace ostrelle::lsl
