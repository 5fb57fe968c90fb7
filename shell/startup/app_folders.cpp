/*
 * Names the app's folders from the process environment and creates them on request. A lookup that
 * fails becomes an exception here, so callers get either a full set of names or an error. Naming
 * creates nothing; entering the working folder makes it first.
 */
#include "startup/app_folders.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "setup/xdg_folders.hpp"

namespace ostrelle::shell {
namespace {

std::string join(const char* base, const char* name) {
    // GLib allocates the result, so g_free must release it; the null ends the argument list.
    std::unique_ptr<char, decltype(&g_free)> path(g_build_filename(base, name, nullptr), g_free);
    return path.get();
}

}  // namespace

AppFolders appFolders() {
    const EnvironmentReader environment = [](const char* name) { return std::getenv(name); };
    const FolderLookup data = appDataFolder(environment);
    if (!data) throw std::runtime_error(data.error);
    const FolderLookup state = appStateFolder(environment);
    if (!state) throw std::runtime_error(state.error);
    const std::string webViewName = std::string(kAppIdentifier) + ".webview";
    return AppFolders{
        .working = state.folder.string(),
        .data = data.folder.string(),
        .webViewData = (data.folder.parent_path() / webViewName).string(),
        .webViewCache = join(g_get_user_cache_dir(), webViewName.c_str()),
    };
}

void makeFolder(const std::string& folder, const char* what) {
    // Folders created here are open to their owner only; one that already exists counts as
    // success.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        throw std::runtime_error(std::string("Failed to create the ") + what + " " + folder + ": " +
                                 std::strerror(errno));
    }
}

void enterWorkingFolder(const AppFolders& folders) {
    makeFolder(folders.working, "working folder");
    if (g_chdir(folders.working.c_str()) != 0) {
        throw std::runtime_error("Failed to enter the working folder " + folders.working + ": " + std::strerror(errno));
    }
}

}  // namespace ostrelle::shell
