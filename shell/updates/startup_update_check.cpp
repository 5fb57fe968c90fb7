#include "updates/startup_update_check.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "app_config/app_config.hpp"
#include "commands/console_line.hpp"

namespace ostrelle::shell {

void startupUpdateCheck(const UpdaterSource& source) {
    writeConsoleLine(stdout, "Starting automatic update check...");
    writeConsoleLine(stdout, "Current version: " + std::string(kAppConfig.identity.version));
    const std::unique_ptr<Updater> updater = obtainUpdater(source);
    if (!updater) {
        writeConsoleLine(stderr, "Failed to initialize updater");
        return;
    }
    writeConsoleLine(stdout, "Updater initialized, checking for updates...");
    const UpdateCheckOutcome outcome = checkOnce(*updater);
    if (outcome.kind == UpdateCheckOutcome::Kind::Failed) {
        writeConsoleLine(stderr, "Error checking for updates: " + outcome.text);
    } else {  // newer or not: what was found is not used here
        writeConsoleLine(stdout, "Update check completed - native dialog should appear if update found");
    }
}

std::jthread startStartupUpdateCheck(UpdaterSource source) {
    return std::jthread([source = std::move(source)] {
        try {
            startupUpdateCheck(source);
        } catch (...) {
            // Only writing a line can throw here (out of memory); the check has no caller to tell.
        }
    });
}

}  // namespace ostrelle::shell
