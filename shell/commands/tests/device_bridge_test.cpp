// The device commands against the real SDK with simulated headsets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "command_harness.hpp"
#include "commands/close_cleanup.hpp"
#include "device_api/tests/device_api_fixture.hpp"
#include "ostrelle_test/fresh_process.hpp"

using namespace ostrelle::shell;
using namespace ostrelle::shell::testing;
using namespace ostrelle::scenario;
using nlohmann::json;

namespace {

// Puts the shell's commands on top of simulated headsets: the base fixture supplies the simulator
// and api_, and harness_ calls a command by name with JSON arguments. The Answer it gives is
// either resolved with JSON text or rejected with a plain message, so the tests can compare the
// exact text a page would receive.
class DeviceBridge : public DeviceApiScenario {
protected:
    void SetUp() override {
        DeviceApiScenario::SetUp();
        // Comes after the base set-up because it takes api_; TearDown undoes the two steps in the
        // opposite order.
        harness_ = std::make_unique<CommandHarness>(api_);
    }
    void TearDown() override {
        harness_.reset();  // its DeviceApiState destroys the device API while the simulator still runs
        DeviceApiScenario::TearDown();
    }

    ostrelle::sim::SimulatorConfig simulatorConfig() const override {
        auto config = DeviceApiScenario::simulatorConfig();
        // The blank after \xFF also ends the hex escape. This headset is the third in the list,
        // where the listing test looks for the repaired name.
        config.headsets[2].name = "Drussel \xFF headset";  // a name that is not UTF-8
        return config;
    }

    // A rejected call is recorded as a test failure first; its message then goes to the parser,
    // which throws if it is not JSON. This json type sorts members by key, so a check of member
    // order has to parse the answer itself.
    json devices() {
        const Answer answer = harness_->call("get_devices");
        EXPECT_TRUE(answer.resolved) << answer.text;
        return json::parse(answer.text);
    }
    // Asks get_devices afresh on each call, which makes it fit for polling inside waitUntil. An
    // unknown id gives a text that equals none of the expected statuses, so the comparison fails
    // with a readable value.
    std::string statusOf(const std::string& id) {
        for (const auto& device : devices()) {
            if (device.at("id") == id) return device.at("status");
        }
        return "not listed";
    }

    std::unique_ptr<CommandHarness> harness_;
};

TEST_F(DeviceBridge, ListsEveryHeadsetInFieldOrderWithItsNameMadeValid) {
    const Answer answer = harness_->call("get_devices");
    ASSERT_TRUE(answer.resolved) << answer.text;
    // ordered_json keeps the members as they stand in the text; plain json would sort them and
    // hide a wrong order.
    const auto list = nlohmann::ordered_json::parse(answer.text);
    // Asserted, not just expected, because the lines below index up to list[2].
    ASSERT_EQ(list.size(), 3u);
    for (const auto& device : list) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : device.items()) keys.push_back(key);
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"id", "name", "status", "protocol", "connection_state", "os_status"}));
    }
    EXPECT_EQ(list[0].at("id"), kStrova);
    EXPECT_EQ(list[0].at("status"), "disconnected");
    // The single byte FF comes back as EF BF BD, the UTF-8 form of the replacement character
    // U+FFFD; the rest of the name is unchanged.
    EXPECT_EQ(list[2].at("name"), "Drussel \xEF\xBF\xBD headset");
}

TEST_F(DeviceBridge, ConnectRecordsTheCallingViewWhateverTheSdkAnswers) {
    // With empty options the call still resolves, but with false, and the headset stays
    // disconnected. The next call names a protocol and gets true.
    EXPECT_EQ(harness_->call("connect_device", {{"deviceId", kPavik}, {"options", json::object()}}), resolved("false"));
    EXPECT_EQ(statusOf(kPavik), "disconnected");
    EXPECT_EQ(harness_->call("connect_device", {{"deviceId", kPavik}, {"options", {{"protocol", "ProtocolPAVIK"}}}}),
              resolved("true"));
    using Record = std::pair<std::string, std::string>;
    // Two equal records: the connect that answered false was recorded just like the one that
    // answered true, each with the view's label "main".
    EXPECT_EQ(harness_->deviceEvents->records(), (std::vector<Record>{{kPavik, "main"}, {kPavik, "main"}}));
    // The true answer comes before the link is up, so the status has to be polled until it reads
    // connected.
    ASSERT_TRUE(waitUntil([&] { return statusOf(kPavik) == "connected"; }));

    // A NUL in the id is refused before the SDK is reached: the headset stays attached.
    std::string withNul = kPavik;
    // The string keeps its length with a NUL inside, so the whole id reaches the command; index 4,
    // counted from zero, is the position named in the rejection.
    withNul[4] = '\0';
    EXPECT_EQ(harness_->call("disconnect_device", {{"deviceId", withNul}}),
              rejected("nul byte found in provided data at position: 4"));
    EXPECT_EQ(statusOf(kPavik), "connected");

    EXPECT_EQ(harness_->call("disconnect_device", {{"deviceId", kPavik}}), resolved("true"));
    // Read without waiting: once disconnect_device has answered, the headset must already be
    // listed as disconnected.
    EXPECT_EQ(statusOf(kPavik), "disconnected");
    // Detaching a headset that is no longer attached is an ordinary false answer, not a rejection.
    EXPECT_EQ(harness_->call("disconnect_device", {{"deviceId", kPavik}}), resolved("false"));
}

TEST_F(DeviceBridge, RecordsASessionThroughTheCommands) {
    EXPECT_EQ(harness_->call("set_device_protocol", {{"deviceId", kDrussel}, {"protocol", "ProtocolDrussel"}}),
              resolved("true"));
    ASSERT_EQ(harness_->call("connect_device", {{"deviceId", kDrussel}, {"options", {{"enableLsl", false}}}}),
              resolved("true"));
    ASSERT_TRUE(waitUntil([&] { return statusOf(kDrussel) == "connected"; }));

    // The test does not create this folder. The directory_iterator below throws if it is missing,
    // so the recording must have made it.
    const auto folder = recordings_.path() / "sessions";
    const json start = {{"deviceId", kDrussel}, {"path", folder.string()}, {"sessionName", "first"}};
    EXPECT_EQ(harness_->call("start_recording", start), resolved("true"));
    EXPECT_EQ(statusOf(kDrussel), "recording");
    EXPECT_EQ(harness_->call("start_recording", start), resolved("false")) << "already recording";
    EXPECT_EQ(harness_->call("stop_recording", {{"deviceId", kDrussel}}), resolved("true"));
    EXPECT_EQ(harness_->call("stop_recording", {{"deviceId", kDrussel}}), resolved("false"));
    // Counts the folder's entries. Exactly one shows that the refused second start left nothing of
    // its own beside the first recording.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(harness_->call("disconnect_device", {{"deviceId", kDrussel}}), resolved("true"));
}

TEST_F(DeviceBridge, ClosingTheWindowEndsTheRecordingAndDetachesEveryHeadset) {
    // Drussel is attached first and Pavik second, so the clean-up lines below, which begin with
    // Pavik, cannot be following the order of connecting.
    ASSERT_EQ(harness_->call("connect_device", {{"deviceId", kDrussel}, {"options", {{"enableLsl", false}}}}),
              resolved("true"));
    ASSERT_EQ(harness_->call("connect_device", {{"deviceId", kPavik}, {"options", {{"enableLsl", false}}}}),
              resolved("true"));
    ASSERT_TRUE(waitUntil([&] { return statusOf(kDrussel) == "connected" && statusOf(kPavik) == "connected"; }));
    const auto folder = recordings_.path() / "closing";
    ASSERT_EQ(
        harness_->call("start_recording", {{"deviceId", kPavik}, {"path", folder.string()}, {"sessionName", "s"}}),
        resolved("true"));

    std::vector<std::string> lines;
    // The lines are compared right after this call, so the clean-up must have finished, and
    // written its last line, by the time it returns.
    cleanupDevicesOnClose(*harness_->deviceApiState, [&](const std::string& line) { lines.push_back(line); });

    // In the SDK's list order (Pavik before Drussel); the recording one is stopped before it is detached.
    const std::string pavik = kPavik;
    const std::string drussel = kDrussel;
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Window close requested, performing device cleanup...",
                         "Cleaning up device: " + pavik + " (status: recording)",
                         "Stopped recording for device: " + pavik,
                         "Successfully disconnected device: " + pavik,
                         "Cleaning up device: " + drussel + " (status: connected)",
                         "Successfully disconnected device: " + drussel,
                         "Device cleanup completed, allowing window to close",
                     }));
    for (const auto& device : devices()) EXPECT_EQ(device.at("status"), "disconnected") << device.at("id");
    // The recording was ended by the clean-up and not by stop_recording, and its one entry must
    // still be in the folder.
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// Closing the window while a headset is still connecting (it answers no command, so it stays so): the
// clean-up detaches it as well, and the process then ends with 0 and no thread of the SDK left.
TEST_F(DeviceBridge, ClosingTheWindowWhileAHeadsetConnectsDetachesItAndLeavesNoThread) {
    // The check for leftover threads concerns the whole process, so the body runs in one of its
    // own, where other tests cannot have left threads behind.
    ostrelle_test::expectInFreshProcess([&] {
        ostrelle::sim::Headset& strova = simulator_->headset(ostrelle::sim::parseAddress(kStrova));
        ostrelle::sim::Faults faults = strova.faults();
        // Set before connecting: a headset that answered could reach connected before the status
        // is read, and the expected line with "connecting" would then fail now and again.
        faults.withhold.all = true;
        strova.setFaults(faults);
        OSTRELLE_REQUIRE(
            harness_->call("connect_device", {{"deviceId", kStrova}, {"options", {{"protocol", "ProtocolStrova"}}}}) ==
            resolved("true"));
        OSTRELLE_REQUIRE(statusOf(kStrova) == "connecting");

        std::vector<std::string> lines;
        cleanupDevicesOnClose(*harness_->deviceApiState, [&](const std::string& line) { lines.push_back(line); });
        const std::string strovaId = kStrova;
        OSTRELLE_REQUIRE((lines == std::vector<std::string>{
                                       "Window close requested, performing device cleanup...",
                                       "Cleaning up device: " + strovaId + " (status: connecting)",
                                       "Successfully disconnected device: " + strovaId,
                                       "Device cleanup completed, allowing window to close",
                                   }));
        OSTRELLE_REQUIRE(statusOf(kStrova) == "disconnected");
        harness_.reset();  // the last share of the device API: the SDK ends with it
        OSTRELLE_REQUIRE(noSdkThreadLeft());
        // exit does not unwind the stack, so TearDown is not reached from here. That is why the
        // harness is released by hand above, ahead of the thread check.
        std::exit(0);
    });
}

TEST_F(DeviceBridge, CommandsThatOnlyReachTheSdkAnswerItsFixedResults) {
    // The answer is JSON text, so an empty string shows as two quote characters. The three calls
    // leave deviceId out, pass null and pass an id, and all get the same result.
    EXPECT_EQ(harness_->call("run_device_command", {{"command", "battery"}, {"args", {1, 2}}}), resolved(R"("")"));
    EXPECT_EQ(harness_->call("run_device_command", {{"deviceId", nullptr}, {"command", "x"}, {"args", json::array()}}),
              resolved(R"("")"));
    EXPECT_EQ(harness_->call("run_device_command", {{"deviceId", kStrova}, {"command", "x"}, {"args", {255}}}),
              resolved(R"("")"));
    EXPECT_EQ(harness_->call("set_module_directory", {{"directory", recordings_.path().string()}}), resolved("null"));
    // No headset is connected in this test. The characteristic commands answer an empty list or
    // false for it instead of rejecting.
    EXPECT_EQ(harness_->call("get_ble_characteristics", {{"deviceId", kStrova}}), resolved("[]")) << "not attached";
    EXPECT_EQ(harness_->call("ble_write_characteristic",
                             {{"deviceId", kStrova}, {"charUuid", "{0000}"}, {"bytes", {9, 154, 3, 65}}}),
              resolved("false"));
    EXPECT_EQ(harness_->call("ble_subscribe_characteristic", {{"deviceId", kStrova}, {"charUuid", "{0000}"}}),
              resolved("false"));
}

}  // namespace
