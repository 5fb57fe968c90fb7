#pragma once
// What an executable adds to the app it runs. The ostrelle executable adds nothing, so nothing from
// outside (the environment, a command the page did not come with) can redirect or script it; the test
// executable, ostrelle-test, adds the test commands, the scripted folder chooser, the first-frame
// report and an update server from the environment (testing/test_extensions.hpp).
//
// Threads: every hook is called on the GTK thread during start-up, before the page loads.
#include <functional>
#include <memory>

#include "app_config/app_config.hpp"
#include "bridge/event_outbox.hpp"
#include "commands/command_table.hpp"
#include "services/folder_chooser.hpp"
#include "updates/update_server.hpp"

typedef struct _GtkWindow GtkWindow;  // NOLINT(bugprone-reserved-identifier): GTK's own name
// NOLINTNEXTLINE(bugprone-reserved-identifier): WebKit's own name
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace ostrelle::shell {

struct AppExtensions {
    // The update server to ask in place of the build's (updateServerFor).
    std::function<UpdateServer(const UpdateSettings& build)> updateServer;
    // A chooser to use in place of the window's folder dialog; the dialog when it gives null.
    std::function<std::shared_ptr<FolderChooser>()> folderChooser;
    // Adds commands to the page's table, once the window and its bridge exist.
    std::function<void(CommandTable& commands, const std::shared_ptr<EventOutbox>& page, GtkWindow* window)>
        addCommands;
    // Runs once the bridge serves the page's calls, before the page loads.
    std::function<void(const std::shared_ptr<EventOutbox>& page, WebKitUserContentManager* contentManager)>
        beforePageLoads;
};

}  // namespace ostrelle::shell
