// The SDK's callbacks as the shell defines them: which become events, for which page.
#include <gtest/gtest.h>

#include <limits>

#include "events/event_routes.hpp"
#include "ostrelle_callbacks.h"

namespace ostrelle::shell {
namespace {

// A page whose outbox drains at once and is always ready, recording "event payload" lines.
struct RecordedPage {
    RecordedPage()
        : outbox(std::make_shared<EventOutbox>([this](const std::string& script) { scripts.push_back(script); },
                                               [] {})) {
        outbox->pageLoading();
        outbox->pageCommitted();
        outbox->pageReady();
    }
    std::vector<std::string> take() {
        outbox->drain();
        return std::exchange(scripts, {});
    }
    std::vector<std::string> scripts;
    std::shared_ptr<EventOutbox> outbox;
};

std::string script(const std::string& event, const std::string& payload) {
    return R"(window.__ostrelleBridge.receive({"event":")" + event + R"(","payload":)" + payload + "});";
}

class SdkCallbacksTest : public ::testing::Test {
protected:
    ~SdkCallbacksTest() override { EventRoutes::instance().clear(); }
    RecordedPage page_;
};

TEST_F(SdkCallbacksTest, NotificationsWaitForTheApplicationPage) {
    on_notification(R"({"message":"early"})");
    EventRoutes::instance().setApplicationPage(page_.outbox);
    on_notification(R"({"message":"later"})");
    on_notification("{broken");
    EXPECT_EQ(page_.take(), std::vector<std::string>{script("notifications", R"({"message":"later"})")});
}

TEST_F(SdkCallbacksTest, DeviceEventsOnlyForRecordedDevicesAndParsableJson) {
    on_device_data_update("AA", "[1]");
    EventRoutes::instance().recordDevice("AA", page_.outbox);
    on_device_data_update("AA", "[1,2]");
    on_device_data_update("BB", "[3]");
    on_device_status_update("AA", "not json");
    on_device_status_update("AA", R"({"content":"Connected"})");
    on_signal_quality_update("AA", "{\"ch1\":\"good\xff\"}");
    on_battery_level_update("BB", 50.0f);
    on_firmware_version_update("AA", "1.0");
    on_firmware_version_update("AA\xff", "1.0");  // an id that is not UTF-8 reads as ""
    on_device_data_update(nullptr, "[]");
    EXPECT_EQ(page_.take(), (std::vector<std::string>{
                                script("device-data-update", "[1,2]"),
                                script("device-status-update", R"({"content":"Connected"})"),
                                script("signal-quality-update", "null"),
                                script("firmware-version-update", R"({"device_id":"AA","firmware_version":"1.0"})"),
                            }));
}

TEST_F(SdkCallbacksTest, TheLastPageToRecordADeviceGetsItsEvents) {
    RecordedPage second;
    EventRoutes::instance().recordDevice("AA", page_.outbox);
    EventRoutes::instance().recordDevice("AA", second.outbox);
    on_battery_level_update("AA", std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(page_.take().empty());
    const auto scripts = second.take();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find(R"("device_id":"AA","battery_level":null,"timestamp":")"), std::string::npos);
}

}  // namespace
}  // namespace ostrelle::shell
