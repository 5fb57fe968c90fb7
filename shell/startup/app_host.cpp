#include "startup/app_host.hpp"

#include <memory>

#include "bridge/app_commands.hpp"
#include "bridge/webkit_bridge.hpp"
#include "events/event_routes.hpp"
#include "runtime/app_origin.hpp"
#include "runtime/app_window.hpp"
#include "runtime/asset_scheme.hpp"
#include "runtime/folder_asset_source.hpp"
#include "runtime/page_diagnostics.hpp"
#include "runtime/ui_thread.hpp"
#include "runtime/web_context.hpp"
#include "startup/app_folders.hpp"
#include "startup/sdk_session.hpp"
#ifdef OSTRELLE_TEST_COMMANDS
#include "testing/test_commands.hpp"
#endif

namespace ostrelle::shell {

int runApp(const AppOptions& options) {
    bindUiThread();
    // Before the working folder is entered, so a relative page folder means what the user meant.
    auto assets = std::make_shared<FolderAssetSource>(options.pageFolder);
    const AppFolders folders = appFolders();
    enterWorkingFolder(folders);
    makeFolder(folders.data, "data folder");

    std::unique_ptr<WebKitWebContext, decltype(&g_object_unref)> context(
        makeWebContext({.data = folders.webViewData, .cache = folders.webViewCache}), g_object_unref);
    registerAssetScheme(context.get(), std::move(assets));

    AppWindow window(context.get(), options.automation);
    forwardPageDiagnostics(window.view(), window.contentManager());
    if (options.automation) allowAutomation(context.get(), window.view());

    CommandTable commands;
    addAppCommands(commands);
    WebKitBridge bridge(window.view(), window.contentManager(), commands);
#ifdef OSTRELLE_TEST_COMMANDS
    addTestCommands(commands, bridge.events(), window.window());
#endif

    // The window exists: set the app up. Events raised from here on wait for the page's ready call.
    const std::string platform = identityFromEnvironment("PLATFORM");
    const std::string releaseType = identityFromEnvironment("RELEASE_TYPE");
    EventRoutes::instance().setApplicationPage(bridge.events());
    auto deviceApi = std::make_shared<DeviceApiState>();
    auto loggerApi = std::make_shared<LoggerApiState>(kAppVersion, platform, releaseType);

    window.showAndLoad(kStartUri);
    gtk_main();
    EventRoutes::instance().clear();
    return 0;
}

}  // namespace ostrelle::shell
