// opener|open_url: a link opened with the system's handler, when the opener scope allows it.
#include <memory>

#include "commands/command_error.hpp"
#include "services/link_scope.hpp"
#include "services/permission_table.hpp"
#include "services/service_commands.hpp"

namespace ostrelle::shell {

void addOpenerCommands(CommandTable& table, std::shared_ptr<const PlatformServices> services) {
    // {url} -> null once the handler has been started
    addLaterServiceCommand(table, "opener|open_url", [services](const CommandInvocation& call, LaterReply reply) {
        const std::string link = call.args.text("url");
        if (const auto refusal = linkRefusal(openerScope(), link)) throw CommandError(*refusal);
        services->linkLauncher->launch(link, [reply, link](std::optional<std::string> failure) {
            if (failure) {
                reply.reject("Failed to open " + link + ": " + *failure);
            } else {
                reply.resolve(nullptr);
            }
        });
    });
}

}  // namespace ostrelle::shell
