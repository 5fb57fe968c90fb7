// greet, get_version and get_release_info: answers from the application's fixed identity.
#include "app_config/app_config.hpp"
#include "commands/command_table.hpp"

namespace ostrelle::shell {

void addAppCommands(CommandTable& table) {
    table.add("greet", [](const CommandInvocation& call) -> nlohmann::ordered_json {
        const std::string name = call.args.text("name");
        return "Hello, " + name + "! You've been greeted from the native side of Ostrelle.";
    });
    table.add("get_version",
              [](const CommandInvocation&) -> nlohmann::ordered_json { return kAppConfig.identity.version; });
    // Fixed for this build; RELEASE_TYPE (which the log lines carry) does not change it.
    table.add("get_release_info", [](const CommandInvocation&) {
        nlohmann::ordered_json info = nlohmann::ordered_json::object();
        info["is_release_candidate"] = false;
        info["release_type"] = "release";
        info["version"] = kAppConfig.identity.version;
        return info;
    });
}

}  // namespace ostrelle::shell
