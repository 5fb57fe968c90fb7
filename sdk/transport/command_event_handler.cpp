/*
 * Listens on the event bus for one device's command responses and acts on clock updates, clock
 * readings and battery levels. onCommandResponse asks the protocol for the response's type and
 * passes the bytes to the clock or the battery handler, which checks mark, command and status
 * bytes again for itself. A successful clock update triggers a get-clock command, whose answer is
 * shown as a notice; a battery level goes to the frontend callback. Exceptions raised while a
 * response is handled are caught and logged here, not passed on to the bus.
 */
#include "transport/command_event_handler.hpp"

#include <fmt/format.h>

#include <cmath>
#include <exception>

#include "logging/logger.hpp"
#include "ostrelle_callbacks.h"
#include "protocols/little_endian.hpp"
#include "records/notifications.hpp"
#include "transport/clock_text.hpp"
#include "transport/command_bytes.hpp"
#include "transport/event_bus.hpp"
#include "transport/protocol_family.hpp"

namespace ostrelle {

namespace {

constexpr const char* kCommandResponseEvent = "COMMAND_RESPONSE";
constexpr std::uint8_t kResponseMark = 0xF6;
constexpr std::uint8_t kStatusSuccess = 0xF1;
constexpr std::uint8_t kStatusFailure = 0xF0;
constexpr std::uint8_t kUpdateClock = 0x01;
constexpr std::uint8_t kGetClock = 0x02;
constexpr std::uint8_t kGetBatteryLevel = 0x05;

}  // namespace

// For device id "A1" the name is "COMMAND_RESPONSE/A1", so a handler is not called for another
// headset's answers. Subscribing, unsubscribing and publishing must use the same id text to meet.
std::string commandResponseEventName(const std::string& deviceId) {
    return std::string(kCommandResponseEvent) + "/" + deviceId;
}

CommandEventHandler::CommandEventHandler(const QuorvaneProtocol& protocol, SendFunction sendCommand,
                                         std::string deviceId)
    : protocol_(protocol),
      protocolName_(protocol.getName()),
      sendCommandFunction_(std::move(sendCommand)),
      deviceId_(std::move(deviceId)) {
    // Both response handlers pass this name to answersInDataStream to decide whether they go on,
    // so it is not left empty.
    if (protocolName_.empty()) {
        logInfo("Warning: Empty protocol name detected, using default");
        protocolName_ = "ProtocolDrussel";
    }
    // Set before subscribing, since a response may arrive as soon as the subscription exists and
    // would be dropped while the flag is false.
    isValid_.store(true);
    logInfo("CommandEventHandler created");
    subscriptionId_ = EventBus::getInstance().subscribe(
        commandResponseEventName(deviceId_),
        [this](const std::vector<std::uint8_t>& bytes) { handleCommandResponseEvent(bytes); });
}

CommandEventHandler::~CommandEventHandler() {
    // Cleared before unsubscribing, so a response that starts to arrive in between is ignored.
    isValid_.store(false);
    try {
        EventBus::getInstance().unsubscribe(commandResponseEventName(deviceId_), subscriptionId_);
    } catch (...) {
        // Already logged by the bus; destruction throws nothing.
    }
    logInfo("CommandEventHandler destroyed");
}

void CommandEventHandler::handleCommandResponseEvent(const std::vector<std::uint8_t>& response) {
    if (isValid_.load()) {
        onCommandResponse(response);
    } else {
        logInfo("Warning: Command event handler is no longer valid, ignoring command response");
    }
}

void CommandEventHandler::onCommandResponse(const std::vector<std::uint8_t>& response) {
    try {
        log_.debug("Processing command response...");
        const std::vector<std::uint8_t> copy = response;
        if (copy.empty()) {
            log_.debug("Empty command response received. Ignoring.");
            return;
        }
        if (!isValid_.load()) {
            log_.info("Warning: Handler is no longer valid, aborting command processing");
            return;
        }
        std::string type;
        try {
            type = protocol_.getCommandType(copy);
        } catch (const std::exception& error) {
            log_.info(std::string("Exception getting command type: ") + error.what());
            return;
        }
        if (type.empty()) {
            log_.info("Unknown command response received. Ignoring.");
            return;
        }
        log_.info("Identified command response for " + type);
        // Other known types are only logged above; nothing further is done with them here.
        if (type == "UPDATE_CLOCK" || type == "GET_CLOCK") {
            log_.info("Processing " + type + " response via event bus");
            handleClockResponse(copy);
        } else if (type == "GET_BATTERY_LEVEL") {
            log_.info("Processing GET_BATTERY_LEVEL response via event bus");
            handleBatteryLevelResponse(copy);
        }
    } catch (const std::exception&) {
        log_.info("Exception in onCommandResponse");
    } catch (...) {
        log_.info("Unknown exception in onCommandResponse");
    }
}

void CommandEventHandler::handleClockResponse(const std::vector<std::uint8_t>& response) {
    try {
        log_.info("Handling clock response via event bus");
        // The layout checked below (mark, command, status, then payload) belongs to protocols that
        // answer in the data stream; for others the handler ends here.
        if (!answersInDataStream(protocolName_)) return;
        if (response.size() < 3) {
            log_.info("Clock response too small, expected at least 3 bytes");
            return;
        }
        if (response[0] != kResponseMark) {
            log_.debug("Invalid command response header format");
            return;
        }
        if (response[1] == kUpdateClock) {
            log_.info("Detected update clock response");
        } else if (response[1] == kGetClock) {
            log_.info("Detected get clock response");
            // A headset repeating the answer would raise a notice for each: one a second at most.
            if (const std::optional<std::uint64_t> unshown = clockNotices_.admit("Get clock response")) {
                logInfo("Parsed get clock response: ");
                // The time follows the three leading bytes, so a full answer has 3 + 6 = 9 bytes;
                // a shorter one yields parseClockTimestamp's error text in place of a time.
                const std::string time = parseClockTimestamp(response, 3);
                logInfo(time);
                if (*unshown > 0)
                    logInfo(std::to_string(*unshown) + " get clock responses since the last one were not shown");
                notifyInfo("Get clock response: " + time);
            }
        } else {
            log_.info("Unknown command detected");
            return;
        }
        if (response[2] == kStatusFailure) {
            log_.debug("Command failed with error");
            return;
        }
        if (response[2] != kStatusSuccess) {
            log_.debug("Invalid command status");
            return;
        }
        // The clock is read back after an update. The answer to that carries command byte 2, which
        // sends nothing more, so the exchange ends there.
        if (response[1] == kUpdateClock) {
            log_.info("Successful update clock response, sending get clock");
            // The function may be empty, and calling an empty std::function throws.
            if (sendCommandFunction_) sendCommandFunction_(ESP32_GET_CLOCK_COMMAND);
        }
    } catch (const std::exception&) {
        log_.info("Exception in handleClockResponse");
    } catch (...) {
        log_.info("Unknown exception in handleClockResponse");
    }
}

void CommandEventHandler::handleBatteryLevelResponse(const std::vector<std::uint8_t>& response) {
    try {
        log_.trace("Processing battery response",
                   fmt::format("Processing battery response ({} bytes)", response.size()));
        if (!answersInDataStream(protocolName_)) return;
        // Three leading bytes and a four-byte float make the minimum of 7.
        if (response.size() < 7 || response[0] != kResponseMark || response[1] != kGetBatteryLevel ||
            response[2] != kStatusSuccess) {
            log_.debug("Invalid battery response format");
            return;
        }
        log_.trace("Valid battery response format detected");
        const float level = little_endian::readFloat(response, 3);
        // Four bytes from the wire can also encode NaN or infinity; those stop here and do not
        // reach the frontend.
        if (!std::isfinite(level)) {
            log_.debug("Invalid battery level value received");
            return;
        }
        log_.trace("Battery level parsed", fmt::format("Battery level parsed: {:f}%", level));
        log_.info("Emitting battery level update to frontend");
        try {
            // The text pointer refers to deviceId_ and lasts no longer than this handler, so a
            // receiver that keeps the id needs its own copy. The inner catch logs a failing
            // callback apart from a failure in reading the response.
            on_battery_level_update(deviceId_.c_str(), level);
        } catch (const std::exception& error) {
            log_.debug(std::string("Exception emitting battery level update: ") + error.what());
        } catch (...) {
            log_.debug("Unknown exception emitting battery level update.");
        }
    } catch (const std::exception& error) {
        log_.debug(std::string("Exception in handleBatteryLevelResponse: ") + error.what());
    } catch (...) {
        log_.debug("Unknown exception in handleBatteryLevelResponse");
    }
}

}  // namespace ostrelle
