#include "startup/app_host.hpp"

#include <memory>

#include "runtime/app_origin.hpp"
#include "runtime/app_window.hpp"
#include "runtime/asset_scheme.hpp"
#include "runtime/folder_asset_source.hpp"
#include "runtime/page_diagnostics.hpp"
#include "runtime/ui_thread.hpp"
#include "runtime/web_context.hpp"
#include "startup/app_folders.hpp"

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

    window.showAndLoad(kStartUri);
    gtk_main();
    return 0;
}

}  // namespace ostrelle::shell
