/*
 * Pins how connection options are read from JSON: known keys are taken, and a value of the wrong
 * type or spelling leaves its default in place without an error. One helper lists nine defaults,
 * so the tests for refused input compare all of those fields at once. The last test checks that a
 * copy is independent of its source.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/connect_options.hpp"

namespace ostrelle {
namespace {

void expectDefaults(const ConnectOptions& options) {
    EXPECT_FALSE(options.enableLsl);
    EXPECT_TRUE(options.enableInterpolation);
    EXPECT_FALSE(options.enableDcOffset);
    EXPECT_FALSE(options.savePacketLossForAttachment);
    EXPECT_FALSE(options.savePacketLossPerRecording);
    EXPECT_EQ(options.lslStreamName, "");
    EXPECT_EQ(options.protocol, "");
    EXPECT_EQ(options.connectionType, ConnectionType::Rfcomm);
    EXPECT_EQ(options.sessionType, SessionType::Raw);
}

TEST(ConnectOptions, TakesEveryKnownKey) {
    // Each known key gets a value other than its default, so an ignored key would show;
    // enableInterpolation is therefore false here. The extra key must be passed over.
    const auto options = ConnectOptions::fromJson(nlohmann::json::parse(R"({
        "enableLsl": true, "enableInterpolation": false, "enableDcOffset": true,
        "savePacketLossForAttachment": true, "savePacketLossPerRecording": true,
        "lslStreamName": "Lab A", "protocol": "ProtocolStrova", "connectionType": "ble",
        "sessionType": "metrics", "unknown": 1})"));
    EXPECT_TRUE(options.enableLsl);
    EXPECT_FALSE(options.enableInterpolation);
    EXPECT_TRUE(options.enableDcOffset);
    EXPECT_TRUE(options.savePacketLossForAttachment);
    EXPECT_TRUE(options.savePacketLossPerRecording);
    EXPECT_EQ(options.lslStreamName, "Lab A");
    EXPECT_EQ(options.protocol, "ProtocolStrova");
    EXPECT_EQ(options.connectionType, ConnectionType::Ble);
    EXPECT_EQ(options.sessionType, SessionType::Metrics);
}

TEST(ConnectOptions, WrongTypesAndOtherSpellingsKeepTheDefaults) {
    // Near misses: 0 must not be converted to false, which would show because enableInterpolation
    // defaults to true, and "BLE" is not accepted for "ble".
    expectDefaults(ConnectOptions::fromJson(nlohmann::json::parse(R"({
        "enableLsl": "true", "enableInterpolation": 0, "enableDcOffset": null,
        "savePacketLossForAttachment": 1, "savePacketLossPerRecording": [true],
        "lslStreamName": 5, "protocol": {"name": "x"}, "EnableLsl": true,
        "connectionType": "BLE", "sessionType": "Metrics"})")));
    expectDefaults(ConnectOptions::fromJson(nlohmann::json::parse(R"({"connectionType": true, "sessionType": 1})")));
}

TEST(ConnectOptions, ANonObjectGivesAllDefaults) {
    // The array wraps a valid object and the string equals a known key; neither may be taken as
    // options.
    for (const char* text : {R"([{"enableLsl": true}])", "42", "null", R"("enableLsl")", "{}"}) {
        SCOPED_TRACE(text);
        expectDefaults(ConnectOptions::fromJson(nlohmann::json::parse(text)));
    }
}

TEST(ConnectOptions, CopiesShareNothing) {
    auto original = ConnectOptions::fromJson(nlohmann::json::parse(R"({"lslStreamName": "one"})"));
    auto copy = original;
    // Changed in place, so a shared buffer would show in the original.
    copy.lslStreamName += " two";
    copy.enableLsl = true;
    EXPECT_EQ(original.lslStreamName, "one");
    EXPECT_FALSE(original.enableLsl);
}

}  // namespace
}  // namespace ostrelle
