#include "commands/bluetooth_settings_launcher.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_error.hpp"

namespace ostrelle::shell {

namespace {

struct SettingsEntry {
    const char* desktopId;
    // Null: the entry is started as it is. Otherwise its program is started with this argument, which
    // opens the Bluetooth page of a settings application whose entry opens its overview.
    const char* pageArgument;
};

// In the order tried among those the current desktop shows, and again among the rest.
constexpr std::array kBluetoothSettings = {
    SettingsEntry{"gnome-bluetooth-panel.desktop", nullptr},  // GNOME Settings' Bluetooth page
    SettingsEntry{"org.gnome.Settings.desktop", "bluetooth"},
    SettingsEntry{"gnome-control-center.desktop", "bluetooth"},  // GNOME Settings before its rename
    SettingsEntry{"kcm_bluetooth.desktop", nullptr},             // Plasma's System Settings page
    SettingsEntry{"blueberry.desktop", nullptr},                 // Cinnamon
    SettingsEntry{"blueman-manager.desktop", nullptr},           // Xfce, LXQt, MATE and others
};

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
using DesktopAppInfo = std::unique_ptr<GDesktopAppInfo, GObjectUnref>;
using AppInfo = std::unique_ptr<GAppInfo, GObjectUnref>;

struct InstalledEntry {
    const SettingsEntry* entry;
    DesktopAppInfo info;
};

std::vector<InstalledEntry> installedEntries() {
    std::vector<InstalledEntry> installed;
    for (const SettingsEntry& entry : kBluetoothSettings) {
        // Null for an entry that is missing, hidden, or whose program is not installed.
        if (GDesktopAppInfo* info = g_desktop_app_info_new(entry.desktopId)) {
            installed.push_back({&entry, DesktopAppInfo(info)});
        }
    }
    std::stable_partition(installed.begin(), installed.end(), [](const InstalledEntry& candidate) {
        return g_desktop_app_info_get_show_in(candidate.info.get(), nullptr) != FALSE;
    });
    return installed;
}

// The entry's program: the first word of its Exec line, unquoted.
std::optional<std::string> programOf(GDesktopAppInfo* info) {
    gchar* exec = g_desktop_app_info_get_string(info, G_KEY_FILE_DESKTOP_KEY_EXEC);
    gchar** words = nullptr;
    std::optional<std::string> program;
    if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &words, nullptr) != FALSE) program = words[0];
    g_strfreev(words);
    g_free(exec);
    return program;
}

// The program with the argument, as a command line the launcher takes: desktop-entry quoting, so a
// "%" in the path is doubled.
std::string commandLineWith(const std::string& program, const char* argument) {
    gchar* quoted = g_shell_quote(program.c_str());
    std::string commandLine;
    for (const char* at = quoted; *at != '\0'; ++at) {
        commandLine += *at;
        if (*at == '%') commandLine += '%';
    }
    g_free(quoted);
    return commandLine + " " + argument;
}

// The failure's text, or nothing when the entry started.
std::optional<std::string> launch(const InstalledEntry& candidate) {
    GAppInfo* entryInfo = G_APP_INFO(candidate.info.get());
    GError* error = nullptr;
    AppInfo started(G_APP_INFO(g_object_ref(entryInfo)));
    const std::optional<std::string> program = programOf(candidate.info.get());
    if (candidate.entry->pageArgument != nullptr && program) {
        const std::string commandLine = commandLineWith(*program, candidate.entry->pageArgument);
        started.reset(g_app_info_create_from_commandline(commandLine.c_str(), g_app_info_get_name(entryInfo),
                                                         G_APP_INFO_CREATE_NONE, &error));
    }
    // No launch context: this runs off the GTK thread, where the display's context cannot be made.
    if (started && g_app_info_launch(started.get(), nullptr, nullptr, &error) != FALSE) return std::nullopt;
    std::string failure = error != nullptr ? error->message : "the launcher gave no reason";
    g_clear_error(&error);
    return failure;
}

}  // namespace

void openBluetoothSettings() {
    const std::vector<InstalledEntry> installed = installedEntries();
    if (installed.empty()) throw CommandError(std::string(kNoBluetoothSettingsFound));
    const InstalledEntry& chosen = installed.front();
    if (const auto failure = launch(chosen)) {
        throw CommandError("Could not start " + std::string(g_app_info_get_name(G_APP_INFO(chosen.info.get()))) + ": " +
                           *failure);
    }
}

}  // namespace ostrelle::shell
