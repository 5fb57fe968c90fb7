// The two update checks end to end against a loopback update server: the start-up check on its own
// thread and check_for_updates through the command dispatcher, with the exact lines each writes on
// standard output and standard error, and whole lines when many run at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_harness.hpp"
#include "release_server_fixture.hpp"
#include "updates/manifest_updater.hpp"
#include "updates/startup_update_check.hpp"

namespace ostrelle::shell::testing {
namespace {

// Runs the start-up check and the check_for_updates command against a loopback server and compares
// everything they print. A test publishes a manifest, points the environment variable at it and
// then starts a check, in that order, because the variable is read when the updater source is
// made. Both standard streams are captured around the check, and the capture ends only after the
// check's thread has joined or its command has been answered. The fixture's TearDown unsets the
// variable, so each test begins without an endpoint.
struct ConsoleText {
    std::string out;
    std::string err;
};

// What the action wrote on the two standard streams.
template <class Action>
ConsoleText captureConsole(Action action) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The capture redirects the streams of the whole process, so it also catches what other
    // threads write. The action must therefore not return before its threads have finished
    // writing, or their last lines are lost to the text.
    action();
    ConsoleText text;
    text.out = ::testing::internal::GetCapturedStdout();
    text.err = ::testing::internal::GetCapturedStderr();
    return text;
}

ConsoleText runStartupCheck() {
    return captureConsole([] {
        const std::jthread check = startStartupUpdateCheck(
            manifestUpdaterSource(kAppConfig.updates, updateServerFromEnvironment(kAppConfig.updates)));
    });  // joined when it goes
}

// What a start-up check prints before it asks the server. A check that then fails has printed
// these three lines and no more on standard output.
const std::string kStartupHead =
    "Starting automatic update check...\nCurrent version: 1.1.3\nUpdater initialized, checking for updates...\n";
const std::string kStartupCompleted = "Update check completed - native dialog should appear if update found\n";
const std::string kManualHead = "Manual update check triggered...\nUpdater initialized for manual check...\n";

class UpdateChecksTest : public ReleaseServerTest {
protected:
    // check_for_updates through the dispatcher, with the updater source start-up gives it; answers
    // and the console text once the call has been answered.
    ConsoleText runManualCheck() {
        // Made anew for each call, so the environment variable is read at this point and a later
        // pointUpdatesAt counts for the next call.
        CommandHarness harness(
            nullptr, manifestUpdaterSource(kAppConfig.updates, updateServerFromEnvironment(kAppConfig.updates)));
        std::size_t call = 0;
        // The wait belongs inside the capture: dispatch may return before the command has run, and
        // the answer marks the point where its lines are complete.
        ConsoleText text = captureConsole([&] {
            call = harness.dispatch("check_for_updates");
            EXPECT_TRUE(harness.answers.waitForAnswer(call));
        });
        // The answer is null whether an update was found, none was found or the check failed. Only
        // the console text tells these apart.
        EXPECT_EQ(harness.onlyAnswer(call), resolved("null"));
        return text;
    }
};

TEST_F(UpdateChecksTest, ReleaseOffered) {
    struct Case {
        const char* offered;
        std::string manualLine;
    };
    // 1.1.4-beta.1 is offered to 1.1.3 because the higher patch number counts before the
    // pre-release, whereas 1.1.3-rc.9 comes before 1.1.3 and isn't. The line for a found update
    // shows the version as published, build metadata included.
    const std::vector<Case> cases = {
        {"1.2.0", "Update found: 1.1.3 -> 1.2.0"}, {"1.1.4-beta.1+linux", "Update found: 1.1.3 -> 1.1.4-beta.1+linux"},
        {"1.1.3", "No updates available"},         {"1.1.3-rc.9", "No updates available"},
        {"1.0.0", "No updates available"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.offered);
        // A new server for each row, so the count of 2 requests below is one for the start-up
        // check and one for the command.
        const auto server = publishManifest(manifestOffering(row.offered));
        pointUpdatesAt(endpointOf(*server));

        const ConsoleText startup = runStartupCheck();
        EXPECT_EQ(startup.out, kStartupHead + kStartupCompleted) << "found or not, the same completion line";
        EXPECT_EQ(startup.err, "");

        const ConsoleText manual = runManualCheck();
        EXPECT_EQ(manual.out, kManualHead + row.manualLine + "\n");
        EXPECT_EQ(manual.err, "");
        EXPECT_EQ(server->requests().size(), 2u);
    }
}

TEST_F(UpdateChecksTest, FailedChecks) {
    struct Case {
        const char* name;
        std::string errorLine;  // its beginning
    };
    const auto brokenServer = publishManifest(R"({"version": 2})");
    const std::string brokenEndpoint = endpointOf(*brokenServer);
    // The first row gives only the beginning, since the rest describes the failed connection. The
    // second ends with the newline, and together with the check for a single line that pins its
    // whole text.
    const std::vector<std::pair<std::string, Case>> cases = {
        {kUnreachableEndpoint,
         {"endpoint unreachable",
          "Error checking for updates: Failed to fetch the release manifest from " + kUnreachableEndpoint + ": "}},
        {brokenEndpoint,
         {"malformed manifest",
          "Error checking for updates: Invalid release manifest: \"version\" must be a string, "
          "not number\n"}},
    };
    for (const auto& [endpoint, row] : cases) {
        SCOPED_TRACE(row.name);
        pointUpdatesAt(endpoint);

        const ConsoleText startup = runStartupCheck();
        EXPECT_EQ(startup.out, kStartupHead) << "no completion line after an error";
        EXPECT_TRUE(startup.err.starts_with(row.errorLine)) << startup.err;
        EXPECT_EQ(std::count(startup.err.begin(), startup.err.end(), '\n'), 1) << "one line";
        EXPECT_TRUE(startup.err.ends_with("\n"));

        const ConsoleText manual = runManualCheck();
        EXPECT_EQ(manual.out, kManualHead + "No updates available\n") << "the failure's text is dropped";
        EXPECT_EQ(manual.err, "");
    }
}

TEST_F(UpdateChecksTest, NoEndpointMeansNoUpdaterAndNoRequest) {
    const auto server = publishManifest(manifestOffering("1.2.0"));
    // The order matters: the first round needs the variable unset, and the second sets it to an
    // empty value that stays until TearDown.
    for (const bool setButEmpty : {false, true}) {
        SCOPED_TRACE(setButEmpty ? "set but empty" : "the build's own (none)");
        if (setButEmpty) pointUpdatesAt("");

        const ConsoleText startup = runStartupCheck();
        EXPECT_EQ(startup.out, "Starting automatic update check...\nCurrent version: 1.1.3\n");
        EXPECT_EQ(startup.err, "Failed to initialize updater\n");

        const ConsoleText manual = runManualCheck();
        EXPECT_EQ(manual.out, "Manual update check triggered...\n");
        EXPECT_EQ(manual.err, "Failed to initialize updater for manual check\n");
    }
    // The server offered a newer release all along, so a single connection would mean that a check
    // ran without an endpoint.
    EXPECT_EQ(server->connectionsAccepted(), 0u);
}

TEST_F(UpdateChecksTest, ChecksRunningAtOnceWriteWholeLines) {
    const auto server = publishManifest(manifestOffering("1.2.0"));
    pointUpdatesAt(endpointOf(*server));
    constexpr int kEach = 4;

    CommandHarness harness(nullptr,
                           manifestUpdaterSource(kAppConfig.updates, updateServerFromEnvironment(kAppConfig.updates)));
    const ConsoleText text = captureConsole([&] {
        // Declared inside the action, so the threads are joined when it returns, while the streams
        // are still captured.
        std::vector<std::jthread> startups;
        std::vector<std::size_t> calls;
        for (int i = 0; i < kEach; ++i) {
            startups.push_back(startStartupUpdateCheck(
                manifestUpdaterSource(kAppConfig.updates, updateServerFromEnvironment(kAppConfig.updates))));
            calls.push_back(harness.dispatch("check_for_updates"));
        }
        for (const std::size_t call : calls) EXPECT_TRUE(harness.answers.waitForAnswer(call));
    });  // the start-up threads join here

    // Counts equal lines and ignores their order, which differs from run to run. If two threads
    // mixed their output within a line, the pieces would appear as keys that aren't expected, and
    // the full lines would fall short of 4.
    std::map<std::string, int> lines;
    std::istringstream stream(text.out);
    for (std::string line; std::getline(stream, line);) ++lines[line];
    const std::map<std::string, int> expected = {
        {"Starting automatic update check...", kEach},
        {"Current version: 1.1.3", kEach},
        {"Updater initialized, checking for updates...", kEach},
        {"Update check completed - native dialog should appear if update found", kEach},
        {"Manual update check triggered...", kEach},
        {"Updater initialized for manual check...", kEach},
        {"Update found: 1.1.3 -> 1.2.0", kEach},
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(text.err, "");
    // With 4 checks of each kind that makes 8: every check fetches the manifest for itself.
    EXPECT_EQ(server->requests().size(), 2u * kEach);
}

}  // namespace
}  // namespace ostrelle::shell::testing
