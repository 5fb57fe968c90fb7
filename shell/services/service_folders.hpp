#pragma once
// The folders the page's file operations are relative to, by the names the page uses for them
// ("baseDir"): "AppData", the application data folder, and "Desktop", the user's desktop folder.
#include <filesystem>
#include <string_view>

namespace ostrelle::shell {

struct ServiceFolders {
    std::filesystem::path appData;
    std::filesystem::path desktop;
};

// The desktop folder of the XDG user directories ($XDG_CONFIG_HOME/user-dirs.dirs), $HOME/Desktop when
// they name none. GLib reads it once per process.
std::filesystem::path userDesktopFolder();

// The folder named "AppData" or "Desktop"; throws CommandError naming the two for any other name.
const std::filesystem::path& baseFolder(const ServiceFolders& folders, std::string_view name);

}  // namespace ostrelle::shell
