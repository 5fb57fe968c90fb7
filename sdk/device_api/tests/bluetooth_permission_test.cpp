// The Bluetooth permission functions of the flat interface over a scripted platform radio: the status
// text for each radio state, the request that switches the radio on, and failures that end at the
// interface as "denied" and false.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "device_api.h"
#include "device_api/tests/scripted_radio_platform.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "platform/bluetooth_platform.hpp"
#include "platform/sim_bluetooth_platform.hpp"

namespace ostrelle {
namespace {

using ::testing::HasSubstr;
using platform::RadioState;
using scenario::ScriptedRadioPlatform;

// Puts a scripted radio in place before each test, so the C functions, which take no platform
// argument, reach it. GoogleTest makes a new fixture object per test, so the radio's state and its
// call counter start afresh; TearDown takes the platform away again.
class BluetoothPermission : public ::testing::Test {
protected:
    void SetUp() override { platform::setBluetoothPlatform(radio_); }
    void TearDown() override { platform::setBluetoothPlatform(nullptr); }

    std::shared_ptr<ScriptedRadioPlatform> radio_ = std::make_shared<ScriptedRadioPlatform>();
};

TEST_F(BluetoothPermission, StatusNamesTheRadiosState) {
    const std::vector<std::pair<RadioState, std::string>> cases = {
        {RadioState::Ready, "granted"},
        {RadioState::PoweredOff, "not_determined"},
        {RadioState::Unavailable, "denied"},
    };
    for (const auto& [state, expected] : cases) {
        // The same radio object changes between calls, so a status remembered from an earlier call
        // would fail here.
        radio_->state = state;
        EXPECT_EQ(std::string(device_api_bluetooth_permission_status()), expected);
    }
    EXPECT_EQ(radio_->powerOnCalls, 0) << "asking for the status switched the radio on";
}

TEST_F(BluetoothPermission, RequestSwitchesAPoweredOffRadioOn) {
    radio_->state = RadioState::PoweredOff;
    EXPECT_TRUE(device_api_request_bluetooth_permission());
    EXPECT_EQ(std::string(device_api_bluetooth_permission_status()), "granted");

    radio_->state = RadioState::PoweredOff;
    // A radio that refuses to switch on makes the request return false, but the status stays
    // "not_determined" and does not become "denied".
    radio_->switchesOn = false;
    EXPECT_FALSE(device_api_request_bluetooth_permission());
    EXPECT_EQ(std::string(device_api_bluetooth_permission_status()), "not_determined");

    radio_->state = RadioState::Unavailable;
    EXPECT_FALSE(device_api_request_bluetooth_permission());
    // All three requests tried to power the radio on, including the one made while it was
    // unavailable.
    EXPECT_EQ(radio_->powerOnCalls, 3);
}

TEST_F(BluetoothPermission, FailuresEndAtTheInterfaceAsDeniedAndFalse) {
    struct FailureCase {
        const char* name;
        // Handed to the radio as its failure; each one throws.
        std::function<void()> failure;
        const char* reported;  // on standard error
    };
    const std::vector<FailureCase> cases = {
        {"platform error",
         [] { throw platform::PlatformError(platform::error_code::kTimeout, "the Bluetooth service did not answer"); },
         "the Bluetooth service did not answer"},
        {"standard exception", [] { throw std::runtime_error("bus gone"); }, "bus gone"},
        {"anything else", [] { throw 7; }, "Unknown exception in device_api_bluetooth_permission_status"},
    };
    for (const auto& [name, failure, reported] : cases) {
        // A ready radio would answer "granted" and true, so "denied" and false can come only from
        // the exception.
        radio_->state = RadioState::Ready;
        radio_->failure = failure;
        // One capture spans both calls. The last check looks for the request function's name, so a
        // report from the status call alone is not enough.
        testing::internal::CaptureStderr();
        EXPECT_EQ(std::string(device_api_bluetooth_permission_status()), "denied") << name;
        EXPECT_FALSE(device_api_request_bluetooth_permission()) << name;
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_THAT(stderrText, HasSubstr(reported)) << name;
        EXPECT_THAT(stderrText, HasSubstr("device_api_request_bluetooth_permission")) << name;
    }
}

// The backend the app and its end-to-end tests run on: its radio is always there, so the page never
// prompts.
TEST_F(BluetoothPermission, TheSimulatedBackendIsGranted) {
    // The folder is empty and no simulator serves it, so "granted" does not depend on a running
    // one.
    ostrelle_test::TempDir noSimulator;
    // Replaces the fixture's scripted radio for this test; TearDown clears this one in the same
    // way.
    platform::setBluetoothPlatform(std::make_shared<platform::SimBluetoothPlatform>(noSimulator.path().string()));
    EXPECT_EQ(std::string(device_api_bluetooth_permission_status()), "granted");
    EXPECT_TRUE(device_api_request_bluetooth_permission());
}

}  // namespace
}  // namespace ostrelle
