#pragma once
// The payloads of the SDK's callbacks as the page receives them (JSON text, ASCII-escaped).
#include <chrono>
#include <optional>
#include <string>

namespace ostrelle::shell {

// A borrowed SDK text; null or invalid UTF-8 reads as "".
std::string readSdkText(const char* text);

// The payload of a JSON text from the SDK: invalid UTF-8 is the JSON null; a text that does not
// parse (strictly, one value) is no payload at all.
std::optional<std::string> sdkJsonPayload(const char* sdkJson);

// RFC 3339 UTC with "+00:00" and a fraction of 3, 6 or 9 digits (none for whole seconds).
std::string rfc3339Utc(std::chrono::system_clock::time_point time);

// {"device_id","battery_level","timestamp"} in that order; the level as the shortest decimal that
// reads back as the same float, whole numbers with ".0", null when not finite.
std::string batteryLevelPayload(const std::string& deviceId, float level, std::chrono::system_clock::time_point now);

// {"device_id","firmware_version"} in that order.
std::string firmwareVersionPayload(const std::string& deviceId, const std::string& version);

}  // namespace ostrelle::shell
