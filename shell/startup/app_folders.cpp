#include "startup/app_folders.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace ostrelle::shell {
namespace {

std::string join(const char* base, const char* name) {
    std::unique_ptr<char, decltype(&g_free)> path(g_build_filename(base, name, nullptr), g_free);
    return path.get();
}

}  // namespace

AppFolders appFolders() {
    const std::string webViewName = std::string(kAppIdentifier) + ".webview";
    return AppFolders{
        .working = join(g_get_user_state_dir(), kAppIdentifier),
        .data = join(g_get_user_data_dir(), kAppIdentifier),
        .webViewData = join(g_get_user_data_dir(), webViewName.c_str()),
        .webViewCache = join(g_get_user_cache_dir(), webViewName.c_str()),
    };
}

void makeFolder(const std::string& folder, const char* what) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        throw std::runtime_error(std::string("Failed to create the ") + what + " " + folder + ": " +
                                 std::strerror(errno));
    }
}

void enterWorkingFolder(const AppFolders& folders) {
    makeFolder(folders.working, "working folder");
    if (g_chdir(folders.working.c_str()) != 0) {
        throw std::runtime_error("Failed to enter the working folder " + folders.working + ": " +
                                 std::strerror(errno));
    }
}

}  // namespace ostrelle::shell
