// dialog|open: the file or folder chooser. The call is answered when the user has chosen or cancelled;
// the window's other calls go on meanwhile.
#include <memory>

#include "commands/sdk_text.hpp"
#include "services/service_arguments.hpp"
#include "services/service_commands.hpp"

namespace ostrelle::shell {

void addDialogCommands(CommandTable& table, std::shared_ptr<const PlatformServices> services) {
    // {directory, multiple, defaultPath?, title?} -> null when cancelled, else the chosen path (a list
    // of them when multiple). A chosen folder opens nothing more to the file-system operations.
    addLaterServiceCommand(table, "dialog|open", [services](const CommandInvocation& call, LaterReply reply) {
        ChooserRequest request{
            .folders = flagArgument(call.args, "dialog|open", "directory"),
            .multiple = flagArgument(call.args, "dialog|open", "multiple"),
            .startFolder = call.args.optionalText("defaultPath"),
            .title = call.args.optionalText("title"),
        };
        if (request.startFolder) request.startFolder = toCText(*request.startFolder);
        if (request.title) request.title = toCText(*request.title);
        services->folderChooser->choose(request, [reply, multiple = request.multiple](std::vector<std::string> chosen) {
            if (chosen.empty()) {
                reply.resolve(nullptr);
            } else if (multiple) {
                reply.resolve(chosen);
            } else {
                reply.resolve(chosen.front());
            }
        });
    });
}

}  // namespace ostrelle::shell
