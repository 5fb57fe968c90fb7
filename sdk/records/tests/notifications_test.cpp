/*
 * Compares the JSON sent to the shell, character by character, using a recorder of the shell's
 * callbacks. The recorder is one shared instance, so the tests clear it before they send. The
 * clock value differs from run to run, so it is cut out of the text and checked separately. The
 * device status tests also depend on whether a log sink is installed, since nothing is sent
 * without one.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ostrelle_test/fresh_process.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "records/notifications.hpp"

namespace ostrelle {
namespace {

using ostrelle_test::RecordedCallbacks;

// The text with its "timestampMs" value replaced by T, and that value.
std::pair<std::string, std::uint64_t> withoutTime(const std::string& text) {
    const auto json = nlohmann::json::parse(text);
    const std::string key = "\"timestampMs\":";
    const auto start = text.find(key) + key.size();
    // The value ends at the next comma, which is there because type follows it:
    // "timestampMs":123,"type" becomes "timestampMs":T,"type".
    const auto end = text.find(',', start);
    return {text.substr(0, start) + "T" + text.substr(end), json.at("timestampMs").get<std::uint64_t>()};
}

TEST(Notifications, TypeMappingAndExactText) {
    RecordedCallbacks::instance().clear();
    notifyInfo("Attaching to device...");
    notifyWarning("w");
    notifyError("Device not found: 00:11:22:33:44:55");
    notifySuccess("Started recording");
    // Level 7 is not in the table and falls back to "info".
    sendNotification(7, "unknown level");
    sendNotification(1, "quote \" and\nline");
    const auto calls = RecordedCallbacks::instance().callsTo("on_notification");
    ASSERT_EQ(calls.size(), 6u);
    const char* expected[] = {
        R"({"message":"Attaching to device...","timestampMs":T,"type":"info"})",
        R"({"message":"w","timestampMs":T,"type":"warning"})",
        R"({"message":"Device not found: 00:11:22:33:44:55","timestampMs":T,"type":"error"})",
        R"({"message":"Started recording","timestampMs":T,"type":"success"})",
        R"({"message":"unknown level","timestampMs":T,"type":"info"})",
        R"({"message":"quote \" and\nline","timestampMs":T,"type":"warning"})",
    };
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto [text, time] = withoutTime(calls[i].text);
        EXPECT_EQ(text, expected[i]);
        EXPECT_GE(time, previous);  // steady clock: never goes back
        previous = time;
    }
    EXPECT_EQ(nlohmann::json::parse(calls[5].text).at("message"), "quote \" and\nline");
}

TEST(Notifications, InvalidUtf8IsRefusedAndNothingIsSent) {
    RecordedCallbacks::instance().clear();
    // The byte 0xFF never occurs in UTF-8, so serializing throws before the callback is reached.
    EXPECT_THROW(notifyError("bad \xFF byte"), nlohmann::json::type_error);
    EXPECT_TRUE(RecordedCallbacks::instance().calls().empty());
}

TEST(DeviceStatusMessages, ExactTextAndNonAsciiKeptAsUtf8) {
    ostrelle_test::installLogCapture();
    EXPECT_EQ(buildDeviceStatusJson({"[CMD] Battery: 80% — ok", "2024-01-02T03:04:05.678", "info"}),
              R"({"content":"[CMD] Battery: 80% — ok","timestamp":"2024-01-02T03:04:05.678","type":"info"})");
    RecordedCallbacks::instance().clear();
    sendDeviceStatusInfo("AA:BB:CC:DD:EE:FF", "Attaching");
    const auto calls = RecordedCallbacks::instance().callsTo("on_device_status_update");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].deviceId, "AA:BB:CC:DD:EE:FF");
    const auto json = nlohmann::json::parse(calls[0].text);
    EXPECT_EQ(json.at("content"), "Attaching");
    EXPECT_EQ(json.at("type"), "info");
    // Only the length is checked because the time is the current one: 2024-01-02T03:04:05.678 has
    // 23 characters.
    EXPECT_EQ(json.at("timestamp").get<std::string>().size(), 23u);
}

TEST(DeviceStatusMessages, NothingIsSentBeforeALoggerExists) {
    // Runs in a process of its own because a log sink installed by another test would let the
    // first send go through.
    ostrelle_test::expectInFreshProcess([] {
        RecordedCallbacks::instance().clear();
        sendDeviceStatusInfo("id", "early");
        OSTRELLE_REQUIRE(RecordedCallbacks::instance().calls().empty());
        ostrelle_test::installLogCapture();
        sendDeviceStatusInfo("id", "later");
        // One call, not two: the early line was dropped, not kept for later.
        OSTRELLE_REQUIRE(RecordedCallbacks::instance().callsTo("on_device_status_update").size() == 1);
    });
}

}  // namespace
}  // namespace ostrelle
