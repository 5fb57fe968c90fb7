#pragma once
// The writing end of one accepted connection. The session's own threads write through it, and so does byte
// injection from any other thread; what is written under one lock() stays together on the wire. The socket
// itself belongs to the session: close() only makes every later send fail.
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "ostrelle_sim/bytes.hpp"
#include "ostrelle_sim/link.hpp"

namespace ostrelle::sim {

class Outlet {
public:
    explicit Outlet(int fd) : fd_(fd) {}
    Outlet(const Outlet&) = delete;
    Outlet& operator=(const Outlet&) = delete;

    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    // With the lock held: every byte, or false once closed or the peer is gone.
    bool send(const std::unique_lock<std::mutex>& held, std::span<const std::uint8_t> bytes) {
        (void)held;
        return open_ && (bytes.empty() || link::sendAll(fd_, bytes));
    }

    // With the lock held: the pieces in order. Before each piece after the first it waits until the reader has
    // taken every byte written so far, so that each piece comes in a receive of its own, but no longer than
    // `longest` (real time) for a reader that does not keep up.
    bool sendPieces(const std::unique_lock<std::mutex>& held, const std::vector<Bytes>& pieces,
                    std::chrono::milliseconds longest) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) waitUntilTaken(longest);
            if (!send(held, pieces[i])) return false;
        }
        return true;
    }

    // Shuts the socket down as a lost link does: the peer and the session's own reader see it close. Needs no
    // lock; the caller makes sure the session has not closed the socket yet.
    void hangUp() const { ::shutdown(fd_, SHUT_RDWR); }

    // Ends a wait for the reader at once (no lock taken), then makes every later send fail.
    void close() {
        closing_ = true;
        std::lock_guard held(mutex_);
        open_ = false;
    }

private:
    // A local socket counts what it sent until the reader has taken it (SIOCOUTQ); nothing signals the
    // moment, so this looks again every 50 microseconds. The count drops while the reader's receive is still
    // running, and a receive takes whatever it finds queued on its way out: half a millisecond more lets it
    // return first.
    void waitUntilTaken(std::chrono::milliseconds longest) const {
        const auto deadline = std::chrono::steady_clock::now() + longest;
        int unread = 0;
        while (!closing_ && ::ioctl(fd_, SIOCOUTQ, &unread) == 0 && unread > 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (!closing_)
            std::this_thread::sleep_until(
                std::min(deadline, std::chrono::steady_clock::now() + std::chrono::microseconds(500)));
    }

    std::mutex mutex_;
    std::atomic<bool> closing_{false};
    const int fd_;
    bool open_ = true;
};

}  // namespace ostrelle::sim
