// check_for_updates: asks the updater whether a newer release exists and only writes what it learns to
// the console streams; the page's own update flow goes through the updater directly.
#include <cstdio>
#include <string>

#include "app_config/app_config.hpp"
#include "commands/command_table.hpp"
#include "commands/console_line.hpp"
#include "commands/updater.hpp"

namespace ostrelle::shell {

void addUpdaterCommands(CommandTable& table) {
    table.add(
        "check_for_updates",
        [](const CommandInvocation& call) -> nlohmann::ordered_json {
            writeConsoleLine(stdout, "Manual update check triggered...");
            const std::unique_ptr<Updater> updater = obtainUpdater(call.context.updaterSource);
            if (!updater) {
                writeConsoleLine(stderr, "Failed to initialize updater for manual check");
                return nullptr;
            }
            writeConsoleLine(stdout, "Updater initialized for manual check...");
            const UpdateCheckOutcome outcome = checkOnce(*updater);
            if (outcome.kind == UpdateCheckOutcome::Kind::NewerRelease) {
                writeConsoleLine(stdout,
                                 "Update found: " + std::string(kAppConfig.identity.version) + " -> " + outcome.text);
            } else {  // none newer, or the check failed: its text is dropped
                writeConsoleLine(stdout, "No updates available");
            }
            return nullptr;
        },
        CommandThread::Pool);
}

}  // namespace ostrelle::shell
