// set_window_title_with_version: appends " v<version>" to the main window's current title.
#include "app_config/app_config.hpp"
#include "commands/command_error.hpp"
#include "commands/command_table.hpp"

namespace ostrelle::shell {

void addWindowCommands(CommandTable& table) {
    table.add("set_window_title_with_version", [](const CommandInvocation& call) -> nlohmann::ordered_json {
        WindowService& windows = *call.context.windows;
        const std::string_view label = kAppConfig.mainWindow.label;
        if (!windows.hasWindow(label)) return nullptr;
        const std::string current = windows.title(label).value_or(std::string(kAppConfig.identity.productName));
        // Appended to whatever the title is: a second call appends a second suffix.
        const std::string titled = current + " v" + std::string(kAppConfig.identity.version);
        if (const auto failure = windows.setTitle(label, titled)) throw CommandError(*failure);
        return nullptr;
    });
}

}  // namespace ostrelle::shell
