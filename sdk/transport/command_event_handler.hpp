#pragma once
// Consumes the command responses found in one device's data stream: clock answers of the two-byte
// families (shown to the user, a successful update followed by a get-clock command) and battery
// levels (handed to the shell under the device's id).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "logging/repeat_limited_log.hpp"
#include "protocols/quorvane_protocol.hpp"

namespace ostrelle {

// The event under which the responses of one device are published. Each device has its own, so a
// response reaches only the handler of the device whose stream carried it.
std::string commandResponseEventName(const std::string& deviceId);

class CommandEventHandler {
public:
    using SendFunction = std::function<void(const std::vector<std::uint8_t>& command)>;

    // Subscribes to the responses of deviceId; protocol must outlive the handler.
    CommandEventHandler(const QuorvaneProtocol& protocol, SendFunction sendCommand, std::string deviceId);
    // Unsubscribes; once it returns no delivery runs (one in progress on another thread is waited for).
    ~CommandEventHandler();
    CommandEventHandler(const CommandEventHandler&) = delete;
    CommandEventHandler& operator=(const CommandEventHandler&) = delete;

    const std::string& deviceId() const { return deviceId_; }

private:
    void handleCommandResponseEvent(const std::vector<std::uint8_t>& response);
    void onCommandResponse(const std::vector<std::uint8_t>& response);
    void handleClockResponse(const std::vector<std::uint8_t>& response);
    void handleBatteryLevelResponse(const std::vector<std::uint8_t>& response);

    const QuorvaneProtocol& protocol_;
    std::string protocolName_;
    SendFunction sendCommandFunction_;
    std::atomic<bool> isValid_{false};
    std::uint64_t subscriptionId_ = 0;
    std::string deviceId_;
    // Per-response lines and notices: a headset can send answers without end.
    RepeatLimitedLog log_;
    RepeatGate clockNotices_;
};

}  // namespace ostrelle
