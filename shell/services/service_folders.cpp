/*
 * Finds the user's desktop folder through GLib and maps the page's two base folder names to the
 * folders in ServiceFolders.
 */
#include "services/service_folders.hpp"

#include <glib.h>

#include <string>

#include "commands/command_error.hpp"

namespace ostrelle::shell {

std::filesystem::path userDesktopFolder() {
    // GLib falls back to $HOME/Desktop itself when user-dirs.dirs has no desktop entry.
    const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
    // A path must not be built from a null pointer, so null takes the fallback below.
    if (desktop != nullptr) return desktop;
    return std::filesystem::path(g_get_home_dir()) / "Desktop";
}

// The result refers into folders and must not outlive it.
const std::filesystem::path& baseFolder(const ServiceFolders& folders, std::string_view name) {
    if (name == "AppData") return folders.appData;
    if (name == "Desktop") return folders.desktop;
    throw CommandError("Unknown base folder \"" + std::string(name) + "\": expected \"AppData\" or \"Desktop\"");
}

}  // namespace ostrelle::shell
