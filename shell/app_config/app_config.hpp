#pragma once
// The application's fixed configuration: identity, the one window, where the page comes from, security
// and self-update. Everything here is decided when the application is built; what the user can change
// lives in "user_config.json" (config_store/) and in the page's own "storage.json".
//
// Linux mapping of the Windows-only pieces:
// - the roaming application data folder becomes $XDG_DATA_HOME (default ~/.local/share); the data folder
//   is that folder joined with the identifier (setup/xdg_folders.hpp);
// - the executable's version resource, icon group and Common Controls manifest have no counterpart in
//   an ELF executable; the product name and version below are what the window, the logger and the
//   updater read, and a desktop entry will carry the icon;
// - the graphical-subsystem executable becomes an ordinary one: progress lines on standard output and
//   standard error are seen whenever it is started from a terminal;
// - the installer-based update becomes the replacement of the single `ostrelle` executable, verified
//   with minisign against the public key below.
#include <cstdint>
#include <string_view>

#include "app_config/app_version.hpp"
#include "app_config/update_build_settings.hpp"

namespace ostrelle::shell {

struct SemanticVersion {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t patch;
};

struct Identity {
    std::string_view productName;  // initial window title
    std::string_view version;      // the one version text of the shell, its logger and its updater
    SemanticVersion semanticVersion;
    std::string_view identifier;  // names the per-user data folder; a new one starts with empty settings
};

struct LogicalSize {
    int width;
    int height;
};

struct WindowSettings {
    std::string_view label;
    std::string_view title;
    std::string_view entryDocument;  // loaded from the embedded assets through the shell's own scheme
    LogicalSize innerSize;
    LogicalSize minimumInnerSize;  // no maximum; no position given and not centred: the system places it
    bool resizable;
    bool maximizable;
    bool minimizable;
    bool closable;
    bool decorated;  // native frame, title bar and shadow
    bool visibleWhenCreated;
    bool focusedWhenCreated;
    bool focusable;
    bool fullScreen;
    bool maximized;
    bool transparent;
    bool alwaysOnTop;
    bool alwaysOnBottom;
    bool skipTaskbar;
    bool contentProtected;
    bool onAllWorkspaces;
    bool persistentWebData;  // not a private profile: the page's local storage survives restarts
    bool zoomHotkeys;
    bool browserExtensions;
};

struct PageSource {
    // A development build loads the page from this server on the local machine instead of the embedded
    // assets; every build embeds the page the ui/ project builds (ostrelle --assets <folder> serves
    // a folder instead).
    std::string_view developmentUrl;
};

struct SecuritySettings {
    // Empty: documents are served without a content security policy, and the script hashes the asset
    // table carries are not consulted.
    std::string_view contentSecurityPolicy;
    // No extra response headers, no isolation layer between page and shell, and no folder opened to the
    // page through the file-serving scheme.
    bool extraResponseHeaders;
    bool isolationLayer;
    bool assetFolderOpenToPage;
};

struct UpdateSettings {
    // Where the release manifest is fetched; its path is always kReleaseManifestPath. Empty in a build
    // configured without an update server: then no update check is made.
    std::string_view endpoint;
    // Base64 of a minisign public-key file (comment line and key line); verifies every update package.
    std::string_view publicKey;
    bool allowInsecureTransport;  // an endpoint that is not HTTPS is refused
};

inline constexpr std::string_view kReleaseManifestPath = "/artifacts/ostrelle/release/latest.json";

struct AppConfig {
    Identity identity;
    WindowSettings mainWindow;  // the only window
    PageSource page;
    SecuritySettings security;
    UpdateSettings updates;
};

inline constexpr AppConfig kAppConfig{
    .identity = {.productName = "Ostrelle",
                 .version = build_settings::kAppVersion,  // the project's, "1.1.3"
                 .semanticVersion = {build_settings::kAppVersionMajor, build_settings::kAppVersionMinor,
                                     build_settings::kAppVersionPatch},
                 .identifier = "com.ostrelle"},
    .mainWindow = {.label = "main",
                   .title = "Ostrelle",
                   .entryDocument = "index.html",
                   .innerSize = {800, 600},
                   .minimumInnerSize = {800, 600},
                   .resizable = true,
                   .maximizable = true,
                   .minimizable = true,
                   .closable = true,
                   .decorated = true,
                   .visibleWhenCreated = true,
                   .focusedWhenCreated = true,
                   .focusable = true,
                   .fullScreen = false,
                   .maximized = false,
                   .transparent = false,
                   .alwaysOnTop = false,
                   .alwaysOnBottom = false,
                   .skipTaskbar = false,
                   .contentProtected = false,
                   .onAllWorkspaces = false,
                   .persistentWebData = true,
                   .zoomHotkeys = false,
                   .browserExtensions = false},
    .page = {.developmentUrl = "http://localhost:1420"},
    .security = {.contentSecurityPolicy = "",
                 .extraResponseHeaders = false,
                 .isolationLayer = false,
                 .assetFolderOpenToPage = false},
    .updates = {.endpoint = build_settings::kUpdateEndpoint,
                .publicKey = build_settings::kUpdatePublicKey,
                .allowInsecureTransport = false},
};

}  // namespace ostrelle::shell
