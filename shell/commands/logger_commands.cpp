// get_log_level and set_log_level over the SDK's logger API.
#include "commands/command_table.hpp"

namespace ostrelle::shell {

// Both handlers use the loggerApi of the call's context and catch nothing, so its CommandError
// leaves through them; a level that was set answers null.
void addLoggerCommands(CommandTable& table) {
    table.add("get_log_level", [](const CommandInvocation& call) -> nlohmann::ordered_json {
        return call.context.loggerApi->getLogLevel();
    });
    table.add("set_log_level", [](const CommandInvocation& call) -> nlohmann::ordered_json {
        const std::string level = call.args.text("level");
        call.context.loggerApi->setLogLevel(level);
        return nullptr;
    });
}

}  // namespace ostrelle::shell
