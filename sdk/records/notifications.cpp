/*
 * Turns messages for the user interface into JSON text and hands that text to the shell's
 * callbacks. The level helpers share one path: build the whole text, then call the callback, so a
 * message that cannot be serialized is never partly sent. Device status lines take a second path
 * of the same shape, which first checks that logging is set up.
 */
#include "records/notifications.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "logging/logger.hpp"
#include "logging/time_text.hpp"
#include "ostrelle_callbacks.h"

namespace ostrelle {

const std::map<std::uint8_t, std::string>& notificationTypes() {
    static const std::map<std::uint8_t, std::string> kTypes{{0, "info"}, {1, "warning"}, {2, "error"}, {3, "success"}};
    return kTypes;
}

std::string buildNotificationJson(std::uint8_t level, const std::string& message) {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    // Integer division drops the part below one millisecond: 1,999,999 ns gives 1.
    const auto milliseconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceStart).count() / 1'000'000);
    const auto& types = notificationTypes();
    const auto type = types.find(level);
    nlohmann::json object;
    object["message"] = message;
    object["timestampMs"] = milliseconds;
    object["type"] = type != types.end() ? type->second : std::string("info");
    // The object keeps its keys sorted, so the text has message, timestampMs, type in that order
    // whatever the order of assignment.
    return object.dump();
}

void sendNotification(std::uint8_t level, const std::string& message) {
    const std::string text = buildNotificationJson(level, message);
    // The pointer refers to a local string and is valid only until this function returns.
    on_notification(text.c_str());
}

void notifyInfo(const std::string& message) { sendNotification(0, message); }
void notifyWarning(const std::string& message) { sendNotification(1, message); }
void notifyError(const std::string& message) { sendNotification(2, message); }
void notifySuccess(const std::string& message) { sendNotification(3, message); }

std::string buildDeviceStatusJson(const DeviceStatusMessage& message) {
    nlohmann::json object;
    object["content"] = message.content;
    object["timestamp"] = message.timestamp;
    object["type"] = message.type;
    return object.dump();
}

void sendDeviceStatus(const std::string& deviceId, const DeviceStatusMessage& message) {
    if (!Logger::isInitialized()) return;
    const std::string text = buildDeviceStatusJson(message);
    on_device_status_update(deviceId.c_str(), text.c_str());
}

void sendDeviceStatusInfo(const std::string& deviceId, const std::string& message) {
    sendDeviceStatus(deviceId, DeviceStatusMessage{message, getCurrentTimestamp(), "info"});
}

}  // namespace ostrelle
