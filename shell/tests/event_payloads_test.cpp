// What the SDK's callbacks hand the page: payload texts from the SDK's JSON and the two payloads
// the shell builds itself.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "events/event_payloads.hpp"

namespace ostrelle::shell {
namespace {

using namespace std::chrono;

TEST(EventPayloads, SdkJsonBecomesAsciiPayloadNullOrNothing) {
    // nullopt means that no event is raised, while the text "null" is an event with an empty
    // payload. Valid JSON is written again in compact form with sorted keys and ASCII escapes;
    // anything after the first value, as in "[] []", makes it invalid.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"([{"b":1,"a":"é"}])", R"([{"a":"\u00e9","b":1}])"},
        {" 12 ", "12"},
        {"{\"q\":\"good\xff\"}", "null"},  // not UTF-8: still an event, with null
        {"{\"q\":", std::nullopt},
        {"[] []", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(sdkJsonPayload(text), expected) << (text ? text : "null");
}

TEST(EventPayloads, DeviceTextsThatAreNotUtf8ReadAsEmpty) {
    EXPECT_EQ(readSdkText("AA:BB"), "AA:BB");
    // \xc3 opens a two-byte sequence that never ends. The whole text is dropped, including the
    // valid "A".
    EXPECT_EQ(readSdkText("A\xc3"), "");
    EXPECT_EQ(readSdkText(nullptr), "");
}

TEST(EventPayloads, TimestampsAreRfc3339UtcWithTheShortestExactFraction) {
    const sys_seconds base = sys_days{year{2025} / 3 / 4} + hours{10} + minutes{15} + seconds{30};
    // The fraction has 0, 3, 6 or 9 digits, whichever is the fewest that loses nothing: 250001
    // microseconds need six. The last row lies before the epoch, where the seconds must round down
    // for the fraction to stay positive.
    const std::pair<system_clock::time_point, const char*> cases[] = {
        {base, "2025-03-04T10:15:30+00:00"},
        {base + milliseconds{250}, "2025-03-04T10:15:30.250+00:00"},
        {base + microseconds{250001}, "2025-03-04T10:15:30.250001+00:00"},
        {base + nanoseconds{250000001}, "2025-03-04T10:15:30.250000001+00:00"},
        {sys_seconds{} - nanoseconds{1}, "1969-12-31T23:59:59.999999999+00:00"},
    };
    for (const auto& [time, expected] : cases) EXPECT_EQ(rfc3339Utc(time), expected);
}

TEST(EventPayloads, BatteryLevelKeepsMemberOrderAndTheFloatsShortestForm) {
    const sys_seconds now = sys_days{year{2025} / 3 / 4};
    // 0.1f widened to double would print as 0.10000000149011612, so the value has to be written as
    // a float. NaN and infinity have no JSON form and become null.
    const std::pair<float, const char*> cases[] = {
        {85.0f, "85.0"},
        {0.1f, "0.1"},
        {12.5f, "12.5"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& [level, written] : cases) {
        // Sorted keys would put battery_level before device_id, so comparing the exact text also
        // pins the member order.
        EXPECT_EQ(batteryLevelPayload("AA", level, now), std::string(R"({"device_id":"AA","battery_level":)") +
                                                             written + R"(,"timestamp":"2025-03-04T00:00:00+00:00"})");
    }
}

TEST(EventPayloads, FirmwareVersionKeepsMemberOrder) {
    EXPECT_EQ(firmwareVersionPayload("AA", "2.4.1"), R"({"device_id":"AA","firmware_version":"2.4.1"})");
}

}  // namespace
}  // namespace ostrelle::shell
