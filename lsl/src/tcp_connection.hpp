#pragma once
// One accepted TCP connection of the outlet: its socket, the queue its feed waits on once it has
// one, and whether the thread serving it is done.
//
// Threads: the serving thread calls feedFrom() and finish(); the server's thread calls stop(),
// watchesHangUp() and finished(). mutex_ guards queue_ and stopped_; stop() closes the queue
// under it, which only takes the queue's own lock after it.
#include <atomic>
#include <memory>
#include <mutex>

#include "consumer_queue.hpp"
#include "socket_util.hpp"

namespace ostrelle::lsl {

class TcpConnection {
public:
    // changed is signalled when the connection starts feeding and when it is finished; it must
    // outlive the connection.
    TcpConnection(Fd fd, WakeEvent& changed) : fd_(std::move(fd)), changed_(changed) {}
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    int fd() const { return fd_.get(); }

    // The feed now waits on queue, so stop() closes it; closed at once when stop() came first.
    void feedFrom(std::shared_ptr<ConsumerQueue> queue);
    // Ends the exchange wherever it waits: shuts the socket down and closes the feed's queue.
    void stop();
    // A feed that nothing ends but its peer going away: the server watches its socket for that.
    bool watchesHangUp();

    // The serving thread is done with the connection (and will not touch it again).
    void finish();
    bool finished() const { return finished_.load(); }

private:
    Fd fd_;
    WakeEvent& changed_;
    std::mutex mutex_;
    std::shared_ptr<ConsumerQueue> queue_;
    bool stopped_ = false;
    std::atomic<bool> finished_{false};
};

}  // namespace ostrelle::lsl
