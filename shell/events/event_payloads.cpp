/*
 * Turns what the SDK hands over into the JSON text posted to the page. Ready-made JSON is checked
 * for UTF-8 and rewritten; battery and firmware values are put into an ordered_json, which keeps
 * members in insertion order, and written by jsonText. The functions share no state, so they need
 * no order of calls.
 */
#include "events/event_payloads.hpp"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <ctime>

#include <nlohmann/json.hpp>

#include "bridge/js_text.hpp"
#include "events/json_text_rewrite.hpp"

namespace ostrelle::shell {
namespace {

bool isUtf8(const char* text) { return g_utf8_validate(text, -1, nullptr); }

// The float's shortest round-trip digits, read as a double: its own shortest form is the same
// digits, so the JSON number keeps them (0.1f stays 0.1, 85 is written 85.0).
nlohmann::ordered_json levelValue(float level) {
    if (!std::isfinite(level)) return nullptr;
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, level);
    // to_chars writes no terminating zero, so written.ptr marks where the digits end.
    return std::stod(std::string(digits, written.ptr));
}

}  // namespace

std::string readSdkText(const char* text) { return text && isUtf8(text) ? std::string(text) : std::string(); }

std::optional<std::string> sdkJsonPayload(const char* sdkJson) {
    if (!sdkJson) return std::nullopt;
    // Still a payload, so the callbacks post it; on nullopt they post nothing.
    if (!isUtf8(sdkJson)) return "null";
    return rewrittenJsonText(sdkJson);
}

std::string rfc3339Utc(std::chrono::system_clock::time_point time) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(nanos / 1'000'000'000);
    long long fraction = nanos % 1'000'000'000;
    // Division truncates toward zero, so times before 1970 leave a negative remainder: -1 ns gives
    // 0 s and -1, corrected here to -1 s and 999999999, which prints as 23:59:59.999999999.
    if (fraction < 0) {
        fraction += 1'000'000'000;
        --seconds;
    }
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string result(text, length);
    if (fraction != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%09lld", fraction);
        std::string nine(digits);
        // Drops trailing zeros in groups of three: 120000000 keeps "120", 1500 ns ("000001500")
        // keeps all nine.
        std::size_t keep = nine.substr(3) == "000000" ? 3 : nine.substr(6) == "000" ? 6 : 9;
        result += "." + nine.substr(0, keep);
    }
    return result + "+00:00";
}

std::string batteryLevelPayload(const std::string& deviceId, float level, std::chrono::system_clock::time_point now) {
    nlohmann::ordered_json payload;
    payload["device_id"] = deviceId;
    payload["battery_level"] = levelValue(level);
    payload["timestamp"] = rfc3339Utc(now);
    return jsonText(payload);
}

std::string firmwareVersionPayload(const std::string& deviceId, const std::string& version) {
    nlohmann::ordered_json payload;
    payload["device_id"] = deviceId;
    payload["firmware_version"] = version;
    return jsonText(payload);
}

}  // namespace ostrelle::shell
