#include "startup/app_host.hpp"

#include <memory>
#include <stdexcept>
#include <string>

#include "app_config/app_config.hpp"
#include "bridge/webkit_bridge.hpp"
#include "commands/close_cleanup.hpp"
#include "commands/command_dispatcher.hpp"
#include "commands/serial_worker.hpp"
#include "config_store/config_holder.hpp"
#include "embedded/pageAssets.hpp"
#include "events/event_routes.hpp"
#include "events/view_event_registry.hpp"
#include "runtime/app_origin.hpp"
#include "runtime/app_window.hpp"
#include "runtime/asset_scheme.hpp"
#include "runtime/embedded_asset_source.hpp"
#include "runtime/folder_asset_source.hpp"
#include "runtime/gtk_window_service.hpp"
#include "runtime/page_diagnostics.hpp"
#include "runtime/ui_thread.hpp"
#include "runtime/web_context.hpp"
#include "services/gio_link_launcher.hpp"
#include "services/gtk_folder_chooser.hpp"
#include "services/process_image.hpp"
#include "services/service_commands.hpp"
#include "startup/app_folders.hpp"
#include "startup/sdk_session.hpp"
#include "updates/manifest_updater.hpp"
#include "updates/startup_update_check.hpp"
#include "updates/update_server.hpp"
#include "updates/updater_service.hpp"
#include "updates/updater_service_commands.hpp"

namespace ostrelle::shell {
namespace {

std::shared_ptr<const AssetSource> pageSource(const std::string& pageFolder) {
    if (pageFolder.empty()) return std::make_shared<EmbeddedAssetSource>(embedded::pageAssets);
    return std::make_shared<FolderAssetSource>(pageFolder);
}

// Loads "user_config.json" under the holder's lock; a store that cannot be loaded ends start-up.
void loadUserConfig(ConfigHolder& config, const std::string& dataFolder) {
    ConfigError failure;
    if (!config.withStore([&](ConfigManager& manager) { failure = manager.init(dataFolder); })) {
        throw std::runtime_error(std::string(ConfigHolder::kLockRefused));
    }
    if (failure) throw std::runtime_error(*failure);
}

// The chooser over window "main", unless the executable's extensions give one.
std::shared_ptr<FolderChooser> folderChooserFor(const AppWindow& window, const AppExtensions& extensions) {
    if (extensions.folderChooser) {
        if (auto replacement = extensions.folderChooser()) return replacement;
    }
    return std::make_shared<GtkFolderChooser>([&window] { return window.window(); });
}

// Runs the app until its window has gone or the page asked to end it; everything is torn down when it
// returns.
ProcessEnding runUntilEnded(const AppOptions& options, const AppExtensions& extensions) {
    // Before the working folder is entered, so a relative page folder means what the user meant.
    const std::shared_ptr<const AssetSource> assets = pageSource(options.pageFolder);
    const AppFolders folders = appFolders();
    enterWorkingFolder(folders);
    auto config = std::make_shared<ConfigHolder>();

    std::unique_ptr<WebKitWebContext, decltype(&g_object_unref)> context(
        makeWebContext({.data = folders.webViewData, .cache = folders.webViewCache}), g_object_unref);
    registerAssetScheme(context.get(), assets);

    AppWindow window(context.get(), options.automation);
    forwardPageDiagnostics(window.view(), window.contentManager());
    if (options.automation) allowAutomation(context.get(), window.view());
    WebKitBridge bridge(window.view(), window.contentManager(), std::string(AppWindow::kLabel));

    // The window exists: set the app up. Events raised from here on wait for the page's ready call.
    const std::string platform = identityFromEnvironment("PLATFORM");
    const std::string releaseType = identityFromEnvironment("RELEASE_TYPE");
    EventRoutes::instance().setApplicationPage(bridge.events());
    loadUserConfig(*config, folders.data);
    const UpdateServer updateServer =
        extensions.updateServer ? extensions.updateServer(kAppConfig.updates) : updateServerFor(kAppConfig.updates);
    const UpdaterSource updaterSource = manifestUpdaterSource(kAppConfig.updates, updateServer);
    // Joined when start-up's scope ends, so the check never outlives the process's clean-up.
    const std::jthread updateCheck = startStartupUpdateCheck(updaterSource);
    const std::shared_ptr<DeviceApiState> deviceApi = makeDeviceApiState();
    // The device commands' own thread. At close it ends first (the command running finishes, those
    // queued are refused), so the clean-up sees every headset and no command attaches one after it.
    const auto deviceWorker = std::make_shared<SerialWorker>();
    // No headset is left streaming or recording once the window has gone, or the page has ended the app.
    const auto closeCleanup = [deviceApi, deviceWorker] {
        deviceWorker->stop();
        cleanupDevicesOnClose(*deviceApi);
    };
    window.setCloseListener(closeCleanup);
    ProcessEnding ending;
    const std::shared_ptr<LoggerApiState> loggerApi = makeLoggerApiState(platform, releaseType);

    CommandTable commands = makeShellCommandTable();
    bridge.addReadyCommand(commands);
    addUpdaterServiceCommands(commands, updaterServiceFor(updateServer),
                              {{std::string(AppWindow::kLabel), bridge.events()}});
    // Exit and restart, for the page's process service and the updater's restart after an install.
    const auto process = std::make_shared<ProcessControl>(closeCleanup, [&ending](ProcessEnding requested) {
        ending = requested;
        gtk_main_quit();
    });
    addPlatformServiceCommands(commands, std::make_shared<PlatformServices>(PlatformServices{
                                             .folders = {.appData = folders.data, .desktop = userDesktopFolder()},
                                             .folderChooser = folderChooserFor(window, extensions),
                                             .linkLauncher = std::make_shared<GioLinkLauncher>(),
                                             .process = process,
                                         }));
    if (extensions.addCommands) extensions.addCommands(commands, bridge.events(), window.window());
    auto deviceEvents = std::make_shared<ViewEventRegistry>();
    deviceEvents->addView(std::string(AppWindow::kLabel), bridge.events());
    CommandDispatcher dispatcher(
        CommandContext{
            .config = config,
            .deviceApi = deviceApi,
            .loggerApi = loggerApi,
            .windows = std::make_shared<GtkWindowService>(window),
            .deviceEvents = deviceEvents,
            .updaterSource = updaterSource,
        },
        std::move(commands), deviceWorker);
    bridge.serve(dispatcher);
    if (extensions.beforePageLoads) extensions.beforePageLoads(bridge.events(), window.contentManager());

    window.showAndLoad(kStartUri);
    gtk_main();
    EventRoutes::instance().clear();
    return ending;
}

}  // namespace

int runApp(const AppOptions& options, const AppExtensions& extensions) {
    bindUiThread();
    // Before anything can replace the executable (an update's install).
    const ProcessImage image = currentProcessImage();
    const ProcessEnding ending = runUntilEnded(options, extensions);
    if (!ending.restart) return ending.exitCode;
    throw std::runtime_error(relaunch(image));
}

}  // namespace ostrelle::shell
