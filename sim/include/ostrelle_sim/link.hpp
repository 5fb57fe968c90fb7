#pragma once
// How simulated headsets are reached: AF_UNIX sockets in one folder, and the small message format that
// carries GATT operations over a SOCK_SEQPACKET socket. The SDK's simulator backend and the simulator
// share this file; the headset byte forms are not in it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "ostrelle_sim/bytes.hpp"

namespace ostrelle::sim {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

namespace link {

std::string controlSocketPath(const std::string& folder);
std::string rfcommSocketPath(const std::string& folder, std::uint64_t address, int channel);
std::string bleSocketPath(const std::string& folder, std::uint64_t address);

// Listening socket at path (an old file there is replaced). Throws std::system_error.
UniqueFd listenUnix(const std::string& path, int type);
// A channel serves one connection at a time and refuses others (ECONNREFUSED); one given back by a connection
// that has just ended listens again a moment later. A refused connect is therefore tried again for up to this
// long before the refusal counts, so that closing a channel and opening it again at once always works.
constexpr std::chrono::milliseconds kRefusedRetry{50};
// Connected socket, or an empty one with the errno value in error.
UniqueFd connectUnix(const std::string& path, int type, int& error);
// Writes every byte (MSG_NOSIGNAL); false when the peer is gone.
bool sendAll(int fd, std::span<const std::uint8_t> bytes);

// GATT over the link. Requests: op, request id (u32 LE), body. Responses: op | 0x80, request id, error
// code (u32 LE, 0 = none; otherwise the platform error code the client raises), body. Notifications:
// 0x40, characteristic handle (u16 LE), value.
enum class Op : std::uint8_t {
    DeviceInfo = 1,       // -> paired (u8)
    Pair = 2,             // -> pairing status (i32 LE)
    RequestAccess = 3,    // -> access status (i32 LE)
    Services = 4,         // -> status (u8), count (u8), { handle u16 LE, uuid 16 bytes }
    Characteristics = 5,  // service handle (u16 LE) -> status, count, { handle, uuid, properties u32 LE }
    WriteDescriptor = 6,  // characteristic handle, value (u8: 0 none, 1 notify, 2 indicate) -> status (u8)
    Write = 7,            // characteristic handle, value bytes -> status (u8)
};
constexpr std::uint8_t kResponseFlag = 0x80;
constexpr std::uint8_t kNotificationMark = 0x40;
constexpr std::size_t kMaxMessage = 65536;

struct Request {
    Op op{};
    std::uint32_t id = 0;
    Bytes body;
};
struct Response {
    Op op{};
    std::uint32_t id = 0;
    std::uint32_t error = 0;
    Bytes body;
};
struct Notification {
    std::uint16_t handle = 0;
    Bytes value;
};

Bytes encode(const Request& request);
Bytes encode(const Response& response);
Bytes encode(const Notification& notification);
std::optional<Request> decodeRequest(std::span<const std::uint8_t> message);
std::optional<std::variant<Response, Notification>> decodeFromDevice(std::span<const std::uint8_t> message);

}  // namespace link
}  // namespace ostrelle::sim
