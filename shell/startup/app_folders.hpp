#pragma once
// The folders the app keeps its files in, after the XDG base directories:
//   working  $XDG_STATE_HOME/com.ostrelle   the SDK's log and its own "storage.json"
//   data     $XDG_DATA_HOME/com.ostrelle    "user_config.json" and the page's "storage.json"
//   web view $XDG_DATA_HOME/com.ostrelle.webview and $XDG_CACHE_HOME/com.ostrelle.webview,
//            beside the data folder so the page's files never meet the web view's.
#include <string>

namespace ostrelle::shell {

inline constexpr const char* kAppIdentifier = "com.ostrelle";

struct AppFolders {
    std::string working;
    std::string data;
    std::string webViewData;
    std::string webViewCache;
};

// From the XDG variables (see setup/xdg_folders.hpp); throws std::runtime_error when no folder can be named.
AppFolders appFolders();

// Makes the working folder and enters it. Done before the SDK's logger exists, since the SDK
// keeps its files in the working directory. Throws std::runtime_error with the reason.
void enterWorkingFolder(const AppFolders& folders);

// Makes `folder` and its parents when missing. Throws std::runtime_error with the reason.
void makeFolder(const std::string& folder, const char* what);

}  // namespace ostrelle::shell
