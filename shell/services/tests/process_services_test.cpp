// Exit and restart: the window-close clean-up first, then the end of the run; and the relaunch itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/close_cleanup.hpp"
#include "device_api/tests/device_api_fixture.hpp"
#include "service_harness.hpp"
#include "services/process_image.hpp"

namespace ostrelle::shell::testing {
namespace {

using nlohmann::json;
using Steps = std::vector<std::string>;

// Both answers are "null", so what tells the two commands apart is the harness's step log: its
// clean-up callback records "cleanup", its ending callback "end <code>" or "restart". Comparing
// the whole list checks the order and also that nothing ran twice.
TEST(ProcessServices, ExitAndRestartCleanUpFirstThenEndTheRun) {
    ServiceHarness exiting;
    EXPECT_EQ(exiting.call("process|exit", {{"code", 3}}), resolved("null"));
    EXPECT_EQ(exiting.process.steps, (Steps{"cleanup", "end 3"}));

    // A second harness, because the step log keeps growing for as long as its harness lives.
    ServiceHarness restarting;
    EXPECT_EQ(restarting.call("process|restart", json::object()), resolved("null"));
    EXPECT_EQ(restarting.process.steps, (Steps{"cleanup", "restart"}));
}

TEST(ProcessServices, AFailingCleanupStillEndsTheRun) {
    // The harness records "cleanup" before it calls this function, so the step still shows in the
    // log although the function throws straight away.
    ServiceHarness services(nullptr, [](ProcessLog&) { throw std::runtime_error("headset gone"); });
    EXPECT_EQ(services.call("process|exit", {{"code", 0}}), resolved("null"));
    EXPECT_EQ(services.process.steps, (Steps{"cleanup", "end 0"}));
}

TEST(ProcessServices, ABadExitCodeOrAnotherPageEndsNothing) {
    ServiceHarness services;
    // 256 is one past the top of the range, so it checks the upper bound itself.
    EXPECT_EQ(services.call("process|exit", {{"code", 256}}),
              rejected("invalid args `code` for command `process|exit`: invalid value: 256, expected a whole number "
                       "from 0 to 255"));
    // 1.5 lies between 0 and 255, yet it is refused for its type; the message differs from the
    // range one.
    EXPECT_EQ(services.call("process|exit", {{"code", 1.5}}),
              rejected("invalid args `code` for command `process|exit`: invalid type: number, expected a whole "
                       "number"));
    // The window label is still "main", so the page's address alone causes this refusal.
    EXPECT_EQ(services.call("process|restart", json::object(), {"main", "https://example.com"}),
              rejected("Refused: process|restart is not granted to pages from https://example.com"));
    // One harness took all three calls, so an empty log proves that none of them reached the
    // clean-up or the ending.
    EXPECT_TRUE(services.process.steps.empty());
}

// With the SDK over simulated headsets: the clean-up the app runs (cleanupDevicesOnClose) has ended the
// recording and detached the headset by the time the run ends.
class ProcessWithHeadsets : public ostrelle::scenario::DeviceApiScenario {};

TEST_F(ProcessWithHeadsets, ExitStopsTheRecordingAndDetachesBeforeTheRunEnds) {
    std::string statusAtEnd;
    // Filled in only after the harness exists, since the harness creates the state. The clean-up
    // callback holds it by reference and must not run before then.
    std::shared_ptr<DeviceApiState> state;
    auto services = std::make_unique<ServiceHarness>(api_, [&](ProcessLog& process) {
        // The clean-up's own log lines go into the same list as the harness's steps, which puts
        // them in order against "end 0".
        cleanupDevicesOnClose(*state, [&](const std::string& line) { process.steps.push_back(line); });
        // Read after the clean-up returns and before the harness records the ending, so it is the
        // headset's status at the moment the run would end.
        statusAtEnd = statusOf(ostrelle::scenario::kPavik);
    });
    state = services->harness.deviceApiState;
    const std::string pavik = ostrelle::scenario::kPavik;
    ASSERT_EQ(services->call("connect_device", {{"deviceId", pavik}, {"options", {{"enableLsl", false}}}}),
              resolved("true"));
    // The command's "true" is not taken as proof of a connection; the recording starts once the
    // status itself says so.
    ASSERT_TRUE(waitForStatus(pavik, "connected"));
    const auto folder = recordings_.path() / "exit";
    ASSERT_EQ(services->call("start_recording", {{"deviceId", pavik}, {"path", folder.string()}, {"sessionName", "s"}}),
              resolved("true"));

    EXPECT_EQ(services->call("process|exit", {{"code", 0}}), resolved("null"));
    // "status: recording" shows that the recording was still running when the exit was asked for,
    // so stopping it was the clean-up's work.
    EXPECT_EQ(services->process.steps, (Steps{
                                           "cleanup",
                                           "Window close requested, performing device cleanup...",
                                           "Cleaning up device: " + pavik + " (status: recording)",
                                           "Stopped recording for device: " + pavik,
                                           "Successfully disconnected device: " + pavik,
                                           "Device cleanup completed, allowing window to close",
                                           "end 0",
                                       }));
    EXPECT_EQ(statusAtEnd, "disconnected");
    services.reset();  // its DeviceApiState destroys the device API while the simulator still runs
}

TEST(ProcessImage, IsTheRunningExecutableWithItsArguments) {
    const ProcessImage image = currentProcessImage();
    EXPECT_EQ(image.executable, std::filesystem::read_symlink("/proc/self/exe").string());
    // Stops the test here when the list is empty, since front() on an empty vector is undefined.
    ASSERT_FALSE(image.arguments.empty());
    // Only the file names are compared: the first argument may be a relative path, while the link
    // in /proc is absolute.
    EXPECT_EQ(std::filesystem::path(image.arguments.front()).filename(),
              std::filesystem::path(image.executable).filename());
}

TEST(ProcessImage, RelaunchRunsTheImageWithItsArgumentsAndLeavesNoDescriptorOpen) {
    // The new run reports through its exit code: its argument 7 when descriptor 9, open here, is
    // closed there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, because a relaunch that works replaces the process
    // calling it. Each outcome has its own exit code: 3 when descriptor 9 could not be set up, 2
    // when relaunch came back, 1 when the new run still finds descriptor 9, and 7 for success.
    // dup2 leaves close-on-exec unset on its copy, so descriptor 9 would survive into the shell
    // unless relaunch dealt with it. In the script, $0 is the "7" that follows it.
    EXPECT_EXIT(
        {
            const int file = ::open("/dev/null", O_RDONLY);
            if (::dup2(file, 9) != 9) _exit(3);
            const std::string failure =
                relaunch({"/bin/sh", {"sh", "-c", "if [ -e /proc/$$/fd/9 ]; then exit 1; fi; exit $0", "7"}});
            std::fprintf(stderr, "%s\n", failure.c_str());
            _exit(2);
        },
        ::testing::ExitedWithCode(7), "");
}

// A failed start returns its reason as text and leaves the caller running, so this test needs no
// child process.
TEST(ProcessImage, ARelaunchThatCannotStartSaysWhy) {
    EXPECT_EQ(relaunch({"/nonexistent/ostrelle", {"ostrelle"}}),
              "Cannot start /nonexistent/ostrelle: No such file or directory");
}

}  // namespace
}  // namespace ostrelle::shell::testing
