// Command responses published for a device reach that device's handler: battery levels go to the
// shell under its id, clock answers are shown and a successful update-clock answer is followed by a
// get-clock command sent through the device's own listener.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_listener.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "protocols/protocol_drussel.hpp"
#include "protocols/protocol_pavik.hpp"
#include "protocols/protocol_strova.hpp"
#include "transport/clock_text.hpp"
#include "transport/command_bytes.hpp"
#include "transport/command_event_handler.hpp"
#include "transport/event_bus.hpp"

namespace ostrelle::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ostrelle_test::RecordedCallbacks;
// The id under which most tests both register the handler and publish. The two must match, because
// the event name is built from the id.
constexpr const char* kDeviceId = "AA:BB:CC:DD:EE:01";

// Takes the place of a device's answer arriving. The tests look at the results right after this
// call without waiting, so they depend on the handler having run by the time publish returns.
void publish(const std::string& deviceId, const Bytes& response) {
    EventBus::getInstance().publish(commandResponseEventName(deviceId), response);
}

// One response and everything it may cause. An empty list means that nothing of that kind may
// happen, and a null notification means that none may be sent.
struct HandlerCase {
    const char* name;
    Bytes response;
    std::vector<float> batteryLevels;    // reported under kDeviceId
    std::vector<Bytes> sent;             // follow-up commands
    const char* logLine;                 // one line the response must leave
    const char* notification = nullptr;  // the message of the one notification it sends
};

// A battery answer is F6 05 F1 and a little-endian float: 00 00 AE 42 is 0x42AE0000, which is
// 87.0, while 00 00 C0 7F is not a number and must not reach the shell. An answer whose third byte
// is F0 instead of F1 counts as failed and is ignored.
TEST(CommandEventHandler, TwoByteFamilyResponses) {
    auto& log = ostrelle_test::installLogCapture();
    const std::vector<HandlerCase> cases = {
        {"battery level",
         {0xF6, 0x05, 0xF1, 0x00, 0x00, 0xAE, 0x42},
         {87.0f},
         {},
         "Emitting battery level update to frontend"},
        {"zero battery level passes",
         {0xF6, 0x05, 0xF1, 0x00, 0x00, 0x00, 0x00},
         {0.0f},
         {},
         "Battery level parsed: 0.000000%"},
        {"battery level that is not a number",
         {0xF6, 0x05, 0xF1, 0x00, 0x00, 0xC0, 0x7F},
         {},
         {},
         "Invalid battery level value received"},
        {"battery response one byte short",
         {0xF6, 0x05, 0xF1, 0x00, 0x00, 0xAE},
         {},
         {},
         "Invalid battery response format"},
        {"GAIA-form battery response",
         {0x09, 0xA0, 0x03, 0x14, 0xF1, 0x57, 0x00, 0x00, 0x00},
         {},
         {},
         "Invalid battery response format"},
        {"failed battery response", {0xF6, 0x05, 0xF0}, {}, {}, "Unknown command response received. Ignoring."},
        {"successful update clock",
         {0xF6, 0x01, 0xF1},
         {},
         {ESP32_GET_CLOCK_COMMAND},
         "Successful update clock response, sending get clock"},
        {"failed update clock", {0xF6, 0x01, 0xF0}, {}, {}, "Unknown command response received. Ignoring."},
        {"get clock",
         {0xF6, 0x02, 0xF1, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x00},
         {},
         {},
         "1970-01-01 01:00:00 (UTC+1)",
         "Get clock response: 1970-01-01 01:00:00 (UTC+1)"},
        {"get clock without its time",
         {0xF6, 0x02, 0xF1},
         {},
         {},
         "Detected get clock response",
         "Get clock response: Invalid response: need 6 bytes starting at index 3, but only have 3 bytes total"},
        {"empty response", {}, {}, {}, "Empty command response received. Ignoring."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new listener for each row keeps sent() down to the commands of that row.
        FakeListener listener(std::make_shared<ProtocolPavik>());
        listener.initializeCommandEventHandler(kDeviceId);
        // The recorder and the log outlive the row, so both are emptied, and only after the
        // handler is set up, so that nothing from the setup counts as an effect of the response.
        RecordedCallbacks::instance().clear();
        log.clear();

        publish(kDeviceId, row.response);

        std::vector<float> levels;
        for (const auto& call : RecordedCallbacks::instance().callsTo("on_battery_level_update")) {
            EXPECT_EQ(call.deviceId, kDeviceId);
            levels.push_back(call.batteryLevel);
        }
        // Exact float comparison works here because 87.0 and 0.0 have exact binary forms.
        EXPECT_EQ(levels, row.batteryLevels);
        EXPECT_EQ(listener.sent(), row.sent);
        EXPECT_TRUE(log.contains(row.logLine)) << row.logLine;
        const auto notifications = RecordedCallbacks::instance().callsTo("on_notification");
        if (row.notification) {
            // Has to stop the test on a mismatch, since the next line reads the first element.
            ASSERT_EQ(notifications.size(), 1u);
            const auto message = nlohmann::json::parse(notifications[0].text);
            EXPECT_EQ(message.at("message"), row.notification);
            EXPECT_EQ(message.at("type"), "info");
        } else {
            EXPECT_TRUE(notifications.empty());
        }
    }
}

// The same bytes that give 87.0 and a follow-up get-clock with ProtocolPavik above must have no
// effect with ProtocolStrova. The check covers callbacks of every kind, not just the battery one.
TEST(CommandEventHandler, MainModelNamesButDropsClockAndBatteryResponses) {
    auto& log = ostrelle_test::installLogCapture();
    FakeListener listener(std::make_shared<ProtocolStrova>());
    listener.initializeCommandEventHandler(kDeviceId);
    RecordedCallbacks::instance().clear();
    log.clear();
    publish(kDeviceId, {0xF6, 0x05, 0xF1, 0x00, 0x00, 0xAE, 0x42});
    publish(kDeviceId, {0xF6, 0x01, 0xF1});
    EXPECT_TRUE(RecordedCallbacks::instance().calls().empty());
    EXPECT_TRUE(listener.sent().empty());
}

// Both handlers are alive at once and each device gets a different response, so a mix-up would
// show as a battery level under the wrong id or as a get-clock sent by the second listener.
TEST(CommandEventHandler, ResponsesReachOnlyTheirOwnDevicesHandler) {
    ostrelle_test::installLogCapture();
    FakeListener first(std::make_shared<ProtocolPavik>());
    FakeListener second(std::make_shared<ProtocolDrussel>());
    first.initializeCommandEventHandler("AA:BB:CC:DD:EE:01");
    second.initializeCommandEventHandler("AA:BB:CC:DD:EE:02");
    RecordedCallbacks::instance().clear();

    publish("AA:BB:CC:DD:EE:02", {0xF6, 0x05, 0xF1, 0x00, 0x00, 0x28, 0x42});  // 42.0
    publish("AA:BB:CC:DD:EE:01", {0xF6, 0x01, 0xF1});

    const auto calls = RecordedCallbacks::instance().callsTo("on_battery_level_update");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].deviceId, "AA:BB:CC:DD:EE:02");
    EXPECT_EQ(calls[0].batteryLevel, 42.0f);
    EXPECT_EQ(first.sent(), std::vector<Bytes>{ESP32_GET_CLOCK_COMMAND});
    EXPECT_TRUE(second.sent().empty());
}

// Covers both ways a subscription ends: a second initialization for the same id, and the
// listener's destruction at the end of the inner scope.
TEST(CommandEventHandler, ReplacedOrDestroyedHandlerNoLongerReceives) {
    auto& log = ostrelle_test::installLogCapture();
    const Bytes battery{0xF6, 0x05, 0xF1, 0x00, 0x00, 0xAE, 0x42};
    {
        FakeListener listener(std::make_shared<ProtocolPavik>());
        listener.initializeCommandEventHandler(kDeviceId);
        log.clear();
        listener.initializeCommandEventHandler(kDeviceId);
        EXPECT_TRUE(log.contains("Resetting existing CommandEventHandler"));
        RecordedCallbacks::instance().clear();
        publish(kDeviceId, battery);
        // If the replaced handler were still subscribed, the one response would be reported twice.
        EXPECT_EQ(RecordedCallbacks::instance().callsTo("on_battery_level_update").size(), 1u);
    }
    RecordedCallbacks::instance().clear();
    // The listener is gone by now, so this event must find no receiver.
    publish(kDeviceId, battery);
    EXPECT_TRUE(RecordedCallbacks::instance().calls().empty());
}

// The rows show the rule for each protocol. ProtocolPavik accepts F6 05 only when F1 follows, and
// also accepts a 09 A0 03 start; ProtocolStrova wants 09 9A 03. A buffer that ends before the
// third byte is not yet a response.
TEST(CommandEventHandler, IdentifiesResponsesAtTheFrontOfTheBuffer) {
    ostrelle_test::installLogCapture();
    const struct {
        bool strova;
        ReceiveBuffer buffer;
        bool expected;
    } cases[] = {
        {false, {0xF6, 0x05, 0xF1}, true},       {false, {0xF6, 0x05, 0xF0}, false}, {false, {0xF6, 0x05}, false},
        {false, {0x09, 0xA0, 0x03, 0x14}, true}, {false, {0x09, 0x9A, 0x03}, false}, {true, {0x09, 0x9A, 0x03}, true},
        {true, {0x09, 0x9A, 0x04}, false},       {true, {0xF6, 0x05, 0xF1}, false},  {true, {0x09, 0x9A}, false},
    };
    for (const auto& row : cases) {
        std::shared_ptr<QuorvaneProtocol> protocol;
        if (row.strova) protocol = std::make_shared<ProtocolStrova>();
        else protocol = std::make_shared<ProtocolPavik>();
        FakeListener listener(protocol);
        EXPECT_EQ(listener.identifyCommandResponse(row.buffer), row.expected)
            << protocol->getName() << " " << row.buffer.size() << " bytes starting " << int(row.buffer.front());
    }
}

// Four little-endian bytes of seconds since 1970 are followed by a signed 16-bit offset in
// minutes, which is added to the time shown. 10 0E 00 00 is 3600 seconds and E2 FF is -30, so the
// text says 00:30. D4 FE is -300 and takes time zero back to 19:00 on the day before. In the last
// row a start at 3 would need 9 bytes, but there are 8.
TEST(ClockText, DeviceTimesAndTheirOffsets) {
    const struct {
        Bytes bytes;
        std::size_t start;
        const char* text;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x00, 0x3C, 0x00}, 0, "1970-01-01 01:00:00 (UTC+1)"},
        {{0x10, 0x0E, 0x00, 0x00, 0xE2, 0xFF}, 0, "1970-01-01 00:30:00 (UTC-0:30)"},
        {{0xF6, 0x02, 0xF1, 0x00, 0x00, 0x00, 0x00, 0x4A, 0x01}, 3, "1970-01-01 05:30:00 (UTC+5:30)"},
        {{0x00, 0x00, 0x00, 0x00, 0xD4, 0xFE}, 0, "1969-12-31 19:00:00 (UTC-5)"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, "1970-01-01 00:00:00 (UTC+0)"},
        {Bytes(8, 0), 3, "Invalid response: need 6 bytes starting at index 3, but only have 8 bytes total"},
    };
    for (const auto& row : cases) EXPECT_EQ(parseClockTimestamp(row.bytes, row.start), row.text);
}

}  // namespace
}  // namespace ostrelle::test
