/*
 * Guards one socket with two mutexes: slotMutex_ for brief access to the handle, senderMutex_ for
 * a whole send. wake takes only slotMutex_, so it can interrupt a sender that is still blocked.
 */
#include "transport/rfcomm_socket.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace ostrelle {

bool RfcommSocket::isOpen() const {
    std::lock_guard lock(slotMutex_);
    return socket_.valid();
}

int RfcommSocket::descriptor() const {
    std::lock_guard lock(slotMutex_);
    return socket_.get();
}

void RfcommSocket::adopt(platform::SocketHandle socket) {
    std::lock_guard lock(slotMutex_);
    socket_ = std::move(socket);
}

void RfcommSocket::wake() {
    std::lock_guard lock(slotMutex_);
    if (socket_.valid()) ::shutdown(socket_.get(), SHUT_RDWR);
}

void RfcommSocket::close() {
    // Locks senderMutex_ before slotMutex_; without a wake first, this waits as long as the sender
    // does.
    std::lock_guard sender(senderMutex_);
    std::lock_guard lock(slotMutex_);
    if (!socket_.valid()) return;
    ::shutdown(socket_.get(), SHUT_RDWR);
    socket_.reset();
}

bool RfcommSocket::sendAll(int descriptor, std::span<const std::uint8_t> bytes) {
    if (descriptor < 0) return false;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // send may accept only part: after 4 of 10 bytes, the next call offers the remaining 6.
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace ostrelle
