#pragma once
// One RFCOMM stream socket slot shared by the threads that send on it, the reader that waits on it
// and the thread that closes it. Closing on Linux does not wake a thread blocked on the socket, so
// the closer first wakes every user (shutdown), lets them finish, and only then closes.
#include <cstdint>
#include <mutex>
#include <span>

#include "platform/socket_handle.hpp"

namespace ostrelle {

class RfcommSocket {
public:
    bool isOpen() const;
    // The descriptor, or -1 when closed. Valid for a sender holding lockSender and for the reader
    // until close is called.
    int descriptor() const;
    // Takes a newly connected socket; the slot must be closed.
    void adopt(platform::SocketHandle socket);
    // Shuts both directions down: blocked waits and receives on it end at once.
    void wake();
    // Waits for the current sender, shuts the socket down and closes it.
    void close();
    // Held by whoever sends on the socket (and awaits the answer), so senders never interleave.
    std::unique_lock<std::mutex> lockSender() { return std::unique_lock(senderMutex_); }

    // Writes every byte (without SIGPIPE on a closed peer); false on an error.
    static bool sendAll(int descriptor, std::span<const std::uint8_t> bytes);

private:
    std::mutex senderMutex_;
    mutable std::mutex slotMutex_;
    platform::SocketHandle socket_;
};

}  // namespace ostrelle
