#pragma once
// The SDK's words to the user interface: application-wide notifications with a level, and
// progress lines about one device. Both go to the shell as compact JSON texts. A text that is not
// valid UTF-8 makes the call throw the JSON library's error; callers catch it.
#include <cstdint>
#include <map>
#include <string>

namespace ostrelle {

// 0 "info", 1 "warning", 2 "error", 3 "success".
const std::map<std::uint8_t, std::string>& notificationTypes();

// {"message":...,"timestampMs":<steady clock ms>,"type":...}; an unknown level gives "info".
std::string buildNotificationJson(std::uint8_t level, const std::string& message);
void sendNotification(std::uint8_t level, const std::string& message);
void notifyInfo(const std::string& message);
void notifyWarning(const std::string& message);
void notifyError(const std::string& message);
void notifySuccess(const std::string& message);

struct DeviceStatusMessage {
    std::string content;
    std::string timestamp;  // local time text
    std::string type;       // "info" from every producer
};

// {"content":...,"timestamp":...,"type":...}
std::string buildDeviceStatusJson(const DeviceStatusMessage& message);
// Sends nothing while no log sink is installed.
void sendDeviceStatus(const std::string& deviceId, const DeviceStatusMessage& message);
// An "info" line stamped with the current local time.
void sendDeviceStatusInfo(const std::string& deviceId, const std::string& message);

}  // namespace ostrelle
