/*
 * Fills the app's extension points with the test functions of the neighbouring files, joining two
 * of them in one lambda for the hook that runs before the page loads.
 */
#include "testing/test_extensions.hpp"

#include "testing/first_frame_report.hpp"
#include "testing/scripted_folder_chooser.hpp"
#include "testing/test_commands.hpp"
#include "testing/update_server_override.hpp"

namespace ostrelle::shell {

AppExtensions testExtensions() {
    return AppExtensions{
        .updateServer = updateServerFromEnvironment,
        .folderChooser = scriptedFolderChooserFromEnvironment,
        .addCommands = addTestCommands,
        .beforePageLoads =
            [](const std::shared_ptr<EventOutbox>& page, WebKitUserContentManager* contentManager) {
                // Both calls check their own environment variable and do nothing without it.
                raiseCallbacksBeforeThePageLoads(page);
                reportFirstFrameWhenAsked(contentManager);
            },
    };
}

}  // namespace ostrelle::shell
