// path|resolve_directory and path|join: the page's base folders and paths joined with the separator.
#include <glib.h>

#include <memory>
#include <vector>

#include "commands/sdk_text.hpp"
#include "services/service_arguments.hpp"
#include "services/service_commands.hpp"

namespace ostrelle::shell {

void addPathCommands(CommandTable& table, std::shared_ptr<const PlatformServices> services) {
    // {directory: "AppData" | "Desktop"} -> the folder's path
    addServiceCommand(table, "path|resolve_directory",
                      [services](const CommandInvocation& call) -> nlohmann::ordered_json {
                          return baseFolder(services->folders, call.args.text("directory")).string();
                      });
    // {paths: [text, ...]} -> the parts joined by "/", repeated separators collapsed ("" for none)
    addServiceCommand(table, "path|join", [](const CommandInvocation& call) -> nlohmann::ordered_json {
        std::vector<std::string> parts = textListArgument(call.args, "path|join", "paths");
        std::vector<char*> pointers;
        for (std::string& part : parts) {
            part = toCText(part);
            pointers.push_back(part.data());
        }
        pointers.push_back(nullptr);
        const std::unique_ptr<char, decltype(&g_free)> joined(g_build_filenamev(pointers.data()), g_free);
        return std::string(joined.get());
    });
}

}  // namespace ostrelle::shell
