// The SDK's callbacks as the shell defines them: which become events, for which page.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <limits>
#include <shared_mutex>
#include <thread>

#include "events/event_routes.hpp"
#include "ostrelle_callbacks.h"

namespace ostrelle::shell {
namespace {

// A page whose outbox drains at once and is always ready, recording "event payload" lines.
struct RecordedPage {
    // The delivery callback captures this, so the object must stay where it was built while its
    // outbox is in use. The scheduling callback is empty: events wait until take() drains them.
    RecordedPage()
        : outbox(
              std::make_shared<EventOutbox>([this](const std::string& script) { scripts.push_back(script); }, [] {})) {
        // The order matters, since a ready call before the commit is ignored.
        outbox->pageLoading();
        outbox->pageCommitted();
        outbox->pageReady();
    }
    std::vector<std::string> take() {
        outbox->drain();
        // Leaves the list empty, so each call returns only what arrived since the one before.
        return std::exchange(scripts, {});
    }
    std::vector<std::string> scripts;
    std::shared_ptr<EventOutbox> outbox;
};

// Spells the script out instead of calling eventScript, so the tests also check the wrapper the
// page receives.
std::string script(const std::string& event, const std::string& payload) {
    return R"(window.__ostrelleBridge.receive({"event":")" + event + R"(","payload":)" + payload + "});";
}

class SdkCallbacksTest : public ::testing::Test {
protected:
    // The routes are shared by the whole process. Clearing them keeps one test's devices and page
    // out of the next, and it happens before page_ is destroyed, whose outbox callback refers to
    // it.
    ~SdkCallbacksTest() override { EventRoutes::instance().clear(); }
    RecordedPage page_;
};

TEST_F(SdkCallbacksTest, NotificationsWaitForTheApplicationPage) {
    // No application page is set yet, so this notification is dropped, not kept for later.
    on_notification(R"({"message":"early"})");
    EventRoutes::instance().setApplicationPage(page_.outbox);
    on_notification(R"({"message":"later"})");
    on_notification("{broken");
    EXPECT_EQ(page_.take(), std::vector<std::string>{script("notifications", R"({"message":"later"})")});
}

TEST_F(SdkCallbacksTest, DeviceEventsOnlyForRecordedDevicesAndParsableJson) {
    // Raised before the device is recorded, so it is lost; recording does not bring it back.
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
    // Four of the ten calls get through. The others fail on a device not recorded at that moment,
    // a null id or text that does not parse.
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
    // Recording the device again moves it to the second page; the first no longer gets its events.
    EventRoutes::instance().recordDevice("AA", second.outbox);
    on_battery_level_update("AA", std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(page_.take().empty());
    const auto scripts = second.take();
    ASSERT_EQ(scripts.size(), 1u);
    // Matches only up to the opening quote of the timestamp, because its value is the current
    // time.
    EXPECT_NE(scripts[0].find(R"("device_id":"AA","battery_level":null,"timestamp":")"), std::string::npos);
}

// Posting never waits for the page: nobody drains here, as when the GTK thread is busy. The SDK raises
// Bluetooth LE packets while it holds its connections table shared, and a command on the GTK thread may
// wait for that lock exclusively; both must finish.
TEST_F(SdkCallbacksTest, EightSdkThreadsEmitAtOnceAndNoneWaitsForThePage) {
    // Written only by the drain on this thread after the others have joined, so it needs no lock,
    // unlike the drain counter, which the posting threads raise.
    std::vector<std::string> delivered;
    std::atomic<int> drainsAsked = 0;
    auto outbox = std::make_shared<EventOutbox>([&](const std::string& script) { delivered.push_back(script); },
                                                [&] { ++drainsAsked; });
    outbox->pageLoading();
    outbox->pageCommitted();
    outbox->pageReady();
    EventRoutes::instance().setApplicationPage(outbox);
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    for (int t = 0; t < kThreads; ++t) EventRoutes::instance().recordDevice("D" + std::to_string(t), outbox);

    std::shared_mutex connectionsTable;
    // Keeps the command thread from asking for the exclusive lock before thread 0 holds the shared
    // one; otherwise it might take and release the lock before the contention under test begins.
    std::atomic<bool> sharedHeld = false;
    std::vector<std::thread> sdkThreads;
    for (int t = 0; t < kThreads; ++t) {
        sdkThreads.emplace_back([&, t] {
            const std::string id = "D" + std::to_string(t);
            // Only thread 0 locks it, and it then holds the lock through all its rounds until the
            // lambda returns. If a callback waited for the page or for the command thread, the
            // joins below would never finish.
            std::shared_lock table(connectionsTable, std::defer_lock);
            if (t == 0) {
                table.lock();
                sharedHeld = true;
            }
            for (int round = 0; round < kRounds; ++round) {
                // Thread 3 in round 17 sends "[3,17]", which the check at the end reads back.
                const std::string batch = "[" + std::to_string(t) + "," + std::to_string(round) + "]";
                on_device_data_update(id.c_str(), batch.c_str());
                on_signal_quality_update(id.c_str(), R"({"ch1":"good"})");
                on_battery_level_update(id.c_str(), 50.5f);
                on_notification(R"({"message":"m"})");
            }
        });
    }
    std::thread commandThread([&] {
        while (!sharedHeld) std::this_thread::yield();
        const std::unique_lock exclusive(connectionsTable);
    });
    // The command thread can get its lock only after thread 0 has ended, so it is joined last.
    for (auto& thread : sdkThreads) thread.join();
    commandThread.join();

    outbox->drain();
    // 8 threads, 200 rounds and 4 callbacks a round make 6400 events.
    EXPECT_EQ(delivered.size(), static_cast<std::size_t>(kThreads * kRounds * 4));
    EXPECT_GE(drainsAsked.load(), 1);
    // Each thread's batches arrive in the order it raised them.
    std::vector<int> nextRound(kThreads, 0);
    for (const auto& script : delivered) {
        // Ends with the opening bracket of the batch, so the scan below starts right at the thread
        // number. The other three kinds of event carry no round and are skipped.
        const std::string prefix = R"(window.__ostrelleBridge.receive({"event":"device-data-update","payload":[)";
        if (!script.starts_with(prefix)) continue;
        int thread = -1;
        int round = -1;
        ASSERT_EQ(std::sscanf(script.c_str() + prefix.size(), "%d,%d]", &thread, &round), 2) << script;
        // Checked before the value is used as an index.
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << script;
        // Expects 0, 1, 2 and so on for each thread, so a gap, a repeat or a swap shows at once.
        EXPECT_EQ(round, nextRound[static_cast<std::size_t>(thread)]++) << script;
    }
    // Catches batches missing at a thread's end, which the comparison in the loop cannot see.
    EXPECT_EQ(nextRound, std::vector<int>(kThreads, kRounds));
}

}  // namespace
}  // namespace ostrelle::shell
