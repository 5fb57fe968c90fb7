// process|exit and process|restart: the window-close clean-up, then the app ends or starts again. The
// call is answered (null) before the main loop ends; the page may not see it.
#include <memory>

#include "services/service_arguments.hpp"
#include "services/service_commands.hpp"

namespace ostrelle::shell {

void addProcessCommands(CommandTable& table, std::shared_ptr<const PlatformServices> services) {
    // {code: 0 to 255} -> null
    addServiceCommand(table, "process|exit", [services](const CommandInvocation& call) -> nlohmann::ordered_json {
        services->process->exit(wholeNumberArgument(call.args, "process|exit", "code", 0, 255));
        return nullptr;
    });
    // {} -> null
    addServiceCommand(table, "process|restart", [services](const CommandInvocation&) -> nlohmann::ordered_json {
        services->process->restart();
        return nullptr;
    });
}

}  // namespace ostrelle::shell
