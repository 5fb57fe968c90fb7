#pragma once
// The per-user folders the shell keeps its files in, named by the application identifier:
// - data folder: $XDG_DATA_HOME/com.ostrelle (default ~/.local/share/com.ostrelle), holding
//   "user_config.json" and the page's "storage.json";
// - state folder: $XDG_STATE_HOME/com.ostrelle (default ~/.local/state/com.ostrelle), the working
//   directory, where the SDK keeps its log and its own "storage.json".
// As the XDG base-directory rules say, a variable that is unset, empty or not an absolute path is
// ignored in favour of the default below $HOME.
#include <filesystem>
#include <functional>
#include <string>

namespace ostrelle::shell {

// Reads one environment variable: its value, or null when it is unset.
using EnvironmentReader = std::function<const char*(const char*)>;

struct FolderLookup {
    std::filesystem::path folder;  // empty when the lookup failed
    std::string error;             // why it failed

    explicit operator bool() const { return !folder.empty(); }
};

FolderLookup appDataFolder(const EnvironmentReader& environment);
FolderLookup appStateFolder(const EnvironmentReader& environment);

}  // namespace ostrelle::shell
