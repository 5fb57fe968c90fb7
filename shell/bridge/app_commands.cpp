/*
 * Registers two commands, one answering from a constant and one from the call's own arguments; a
 * bad argument is refused by throwing CommandError, whose text CommandTable::dispatch passes on
 * unchanged.
 */
#include "bridge/app_commands.hpp"

namespace ostrelle::shell {

void addAppCommands(CommandTable& commands) {
    commands.add("get_version", [](const nlohmann::json&) { return nlohmann::json(kAppVersion); });
    commands.add("greet", [](const nlohmann::json& args) {
        const auto name = args.find("name");
        if (name == args.end()) throw CommandError("invalid args `name` for command `greet`: command greet missing required key name");
        // A null name counts as present, so it gets past the check above and is refused here with
        // "but is null".
        if (!name->is_string()) {
            throw CommandError(std::string("invalid args `name` for command `greet`: type must be string, but is ") +
                               name->type_name());
        }
        return nlohmann::json("Hello, " + name->get<std::string>() + "! You've been greeted from the native side of Ostrelle.");
    });
}

}  // namespace ostrelle::shell
