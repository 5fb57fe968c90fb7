/*
 * Picks an absolute base folder and appends the app identifier to it. Both public lookups share
 * one helper, which tries their own variable first and HOME second, and reports failure in its
 * result instead of throwing. Nothing is created on disk.
 */
#include "setup/xdg_folders.hpp"

#include "app_config/app_config.hpp"

namespace ostrelle::shell {

namespace {

// The absolute path a variable names, or an empty path.
std::filesystem::path absolutePathIn(const EnvironmentReader& environment, const char* variable) {
    const char* value = environment(variable);
    // A path cannot be built from a null pointer. An empty value needs no such check, as an empty
    // path is not absolute.
    if (value == nullptr) return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

FolderLookup userFolder(const EnvironmentReader& environment, const char* variable, const char* belowHome) {
    std::filesystem::path base = absolutePathIn(environment, variable);
    if (base.empty()) {
        // HOME is read only when needed, so a missing HOME does no harm while the variable is
        // good.
        const std::filesystem::path home = absolutePathIn(environment, "HOME");
        if (home.empty()) {
            return {{}, std::string("neither ") + variable + " nor HOME is set to an absolute path"};
        }
        base = home / belowHome;
    }
    return {base / kAppConfig.identity.identifier, {}};
}

}  // namespace

FolderLookup appDataFolder(const EnvironmentReader& environment) {
    return userFolder(environment, "XDG_DATA_HOME", ".local/share");
}

FolderLookup appStateFolder(const EnvironmentReader& environment) {
    return userFolder(environment, "XDG_STATE_HOME", ".local/state");
}

}  // namespace ostrelle::shell
