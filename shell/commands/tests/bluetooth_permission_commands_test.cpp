// The Bluetooth permission commands: the status and the request over a scripted radio, and the desktop's
// Bluetooth settings started from fake desktop entries. GIO reads the applications folders once per
// process, so each settings case runs in a fresh copy of the test program with its own XDG folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_harness.hpp"
#include "commands/bluetooth_settings_launcher.hpp"
#include "device_api/tests/scripted_radio_platform.hpp"
#include "ostrelle_test/file_text.hpp"
#include "ostrelle_test/fresh_process.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "ostrelle_test/wait_until.hpp"

using namespace ostrelle::shell;
using namespace ostrelle::shell::testing;
using ostrelle::platform::RadioState;
namespace fs = std::filesystem;

namespace {

// Walks one scripted radio through powered off, unavailable and failing, changing it between calls
// while the harness stays the same. The request answers null in all three, so its effect has to be
// read from the status or from the radio's counter.
TEST(BluetoothPermissionCommands, StatusAndRequestAnswerFromTheRadio) {
    const auto radio = std::make_shared<ostrelle::scenario::ScriptedRadioPlatform>();
    ostrelle::platform::setBluetoothPlatform(radio);
    CommandHarness harness;

    radio->state = RadioState::PoweredOff;
    EXPECT_EQ(harness.call("get_bluetooth_permission_status"), resolved(R"("not_determined")"));
    EXPECT_EQ(harness.call("request_bluetooth_permission"), resolved("null"));
    // Nothing in the test changes the state after PoweredOff, so the move from not_determined to
    // granted comes from the request just made.
    EXPECT_EQ(harness.call("get_bluetooth_permission_status"), resolved(R"("granted")"));

    radio->state = RadioState::Unavailable;
    EXPECT_EQ(harness.call("get_bluetooth_permission_status"), resolved(R"("denied")"));
    EXPECT_EQ(harness.call("request_bluetooth_permission"), resolved("null")) << "a request that fails still answers";
    // One power-on from each of the two requests so far: the unavailable radio was asked too, and
    // the null answer did not come from skipping it.
    EXPECT_EQ(radio->powerOnCalls, 2);

    // From here the radio throws. The status must turn that into denied and the request into null,
    // and standard error is captured to keep what they write out of the test output.
    radio->failure = [] { throw std::runtime_error("no Bluetooth service"); };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(harness.call("get_bluetooth_permission_status"), resolved(R"("denied")"));
    EXPECT_EQ(harness.call("request_bluetooth_permission"), resolved("null"));
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(makeShellCommandTable().find("open_bluetooth_settings")->thread, CommandThread::Pool)
        << "starting an application must not hold the GTK thread";
    // The platform was set by a free function, outside the harness, so the test clears it itself.
    // The expectations above do not end the test when they fail, so this line is still reached
    // then.
    ostrelle::platform::setBluetoothPlatform(nullptr);
}

struct FakeEntry {
    std::string desktopId;
    std::string onlyShowIn;          // empty: shown in every desktop
    std::string workingFolder = {};  // empty: none set
};

struct SettingsCase {
    const char* name;
    std::vector<FakeEntry> entries;
    const char* currentDesktop;
    Answer expected;                     // a rejection's text is its start: the launcher's own reason follows
    std::optional<std::string> started;  // what the started program wrote: its name and arguments
};

// An applications folder of fake desktop entries, each of whose programs writes its own name and
// arguments to the marker file. The programs sit in a folder whose name has a space.
class FakeApplications {
public:
    // The folders must exist before add opens files in them, since an ofstream does not create
    // missing folders. The home folder stays empty.
    explicit FakeApplications(const std::vector<FakeEntry>& entries) {
        fs::create_directories(folder_ / "data/applications");
        fs::create_directories(folder_ / "home");
        fs::create_directories(folder_ / "fake programs");
        for (const FakeEntry& entry : entries) add(entry);
    }
    // Changes the environment of the whole process, so it has to run before GIO first looks for
    // applications. XDG_DATA_HOME points at the empty folder, which keeps the user's own entries
    // out of the result.
    void useAsTheXdgFolders(const char* currentDesktop) const {
        ::setenv("XDG_DATA_DIRS", (folder_ / "data").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder_ / "home").c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", currentDesktop, 1);
    }
    fs::path marker() const { return folder_ / "started"; }

private:
    void add(const FakeEntry& entry) {
        // Cuts the last 8 characters unchecked, so the id must end in .desktop:
        // gnome-bluetooth-panel.desktop has 29 characters and keeps its first 21.
        const std::string name = entry.desktopId.substr(0, entry.desktopId.size() - std::string(".desktop").size());
        const fs::path program = folder_ / "fake programs" / name;
        // The script writes to a .part file and renames it, so the marker appears with its full
        // text and the waiting test cannot read half a line. The stream is a temporary that closes
        // at the end of this statement, before the program can be started.
        std::ofstream(program) << "#!/bin/sh\necho '" << name << "' \"$@\" > '" << marker().string() << ".part' && mv '"
                               << marker().string() << ".part' '" << marker().string() << "'\n";
        ::chmod(program.c_str(), 0755);
        std::ofstream desktopFile(folder_ / "data/applications" / entry.desktopId);
        // The Exec path is quoted because the programs' folder has a space in its name; unquoted,
        // it would be split into a program and an argument.
        desktopFile << "[Desktop Entry]\nType=Application\nName=Fake " << name << "\nExec=\"" << program.string()
                    << "\"\n";
        if (!entry.onlyShowIn.empty()) desktopFile << "OnlyShowIn=" << entry.onlyShowIn << "\n";
        if (!entry.workingFolder.empty()) desktopFile << "Path=" << entry.workingFolder << "\n";
    }

    // Must stay before folder_, whose initialiser reads it: members are initialised in the order
    // they are declared.
    ostrelle_test::TempDir temp_;
    fs::path folder_ = temp_.path();
};

TEST(OpenBluetoothSettings, StartsTheDesktopsOwnSettingsOrSaysThereAreNone) {
    const FakeEntry gnomePanel{"gnome-bluetooth-panel.desktop", "GNOME;Unity;"};
    const FakeEntry gnomeSettings{"org.gnome.Settings.desktop", "GNOME;Unity;"};
    const FakeEntry plasmaPage{"kcm_bluetooth.desktop", "KDE;"};
    const FakeEntry blueman{"blueman-manager.desktop", ""};
    // The entries are often listed in another order than the expected choice, to show that their
    // order here does not decide it. On GNOME, blueman comes first in the list but the panel is
    // started; on XFCE with the Plasma page listed before the GNOME panel, neither is shown there
    // and the panel is still the one started.
    const std::vector<SettingsCase> cases = {
        {"none installed", {}, "GNOME", rejected(std::string(kNoBluetoothSettingsFound)), std::nullopt},
        {"not a settings entry",
         {{"org.kde.bluedevilsendfile.desktop", ""}},
         "KDE",
         rejected(std::string(kNoBluetoothSettingsFound)),
         std::nullopt},
        {"blueman alone", {blueman}, "XFCE", resolved("null"), "blueman-manager"},
        {"GNOME Settings opens at its Bluetooth page",
         {gnomeSettings},
         "GNOME",
         resolved("null"),
         "org.gnome.Settings bluetooth"},
        {"the GNOME panel on GNOME",
         {blueman, gnomePanel, plasmaPage},
         "GNOME",
         resolved("null"),
         "gnome-bluetooth-panel"},
        {"the Plasma page on Plasma", {gnomePanel, plasmaPage, blueman}, "KDE", resolved("null"), "kcm_bluetooth"},
        {"what Xfce shows before what it does not", {gnomePanel, blueman}, "XFCE", resolved("null"), "blueman-manager"},
        {"none shown in this desktop: the first installed",
         {plasmaPage, gnomePanel},
         "XFCE",
         resolved("null"),
         "gnome-bluetooth-panel"},
        {"a start that fails",
         {{"blueman-manager.desktop", "", "/nonexistent-folder"}},
         "XFCE",
         rejected("Could not start Fake blueman-manager: "),
         std::nullopt},
    };
    for (const SettingsCase& settingsCase : cases) {
        SCOPED_TRACE(settingsCase.name);
        ostrelle_test::expectInFreshProcess([&] {
            const FakeApplications applications(settingsCase.entries);
            applications.useAsTheXdgFolders(settingsCase.currentDesktop);
            CommandHarness harness;
            const Answer answer = harness.call("open_bluetooth_settings");
            // Written before the checks, so that when one of them fails the fresh process has
            // already shown the answer it got.
            std::fprintf(stderr, "answered %s %s\n", answer.resolved ? "resolved" : "rejected", answer.text.c_str());
            OSTRELLE_REQUIRE(answer.resolved == settingsCase.expected.resolved);
            // A resolved text must match in full. A rejected one needs only the expected
            // beginning, as with "Could not start Fake blueman-manager: ", because the reason
            // after it is not fixed by the test.
            OSTRELLE_REQUIRE(answer.resolved ? answer.text == settingsCase.expected.text
                                             : answer.text.starts_with(settingsCase.expected.text));
            // The started program runs on its own and may write its marker after the command has
            // answered, hence the wait. Cases without an expected program do not look for a
            // marker.
            if (settingsCase.started) {
                OSTRELLE_REQUIRE(ostrelle_test::waitUntil([&] { return fs::exists(applications.marker()); }));
                const std::string started = ostrelle_test::readFile(applications.marker().string());
                if (started != *settingsCase.started + "\n") std::fprintf(stderr, "started %s", started.c_str());
                // The newline is the one echo adds, so the settings case expects
                // "org.gnome.Settings bluetooth" and a line end. Comparing the whole text also
                // catches an extra or missing argument.
                OSTRELLE_REQUIRE(started == *settingsCase.started + "\n");
            }
        });
    }
}

}  // namespace
