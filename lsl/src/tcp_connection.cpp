/*
 * Lets the serving thread and the server end a connection together: under the mutex, whichever of
 * feedFrom() and stop() comes second closes the queue.
 */
#include "tcp_connection.hpp"

#include <sys/socket.h>

namespace ostrelle::lsl {

void TcpConnection::feedFrom(std::shared_ptr<ConsumerQueue> queue) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            queue->close();
            return;
        }
        queue_ = std::move(queue);
    }
    changed_.signal();
}

void TcpConnection::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    ::shutdown(fd_.get(), SHUT_RDWR);
    if (queue_) queue_->close();
}

bool TcpConnection::watchesHangUp() {
    std::lock_guard lock(mutex_);
    return queue_ && !stopped_ && !finished_.load();
}

void TcpConnection::finish() {
    ::shutdown(fd_.get(), SHUT_RDWR);
    finished_.store(true);
    // Signalled after the flag is set, so that the server it wakes finds the connection finished.
    changed_.signal();
}

}  // namespace ostrelle::lsl
