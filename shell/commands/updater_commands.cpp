// check_for_updates: asks the updater whether a newer release exists and only writes what it learns to
// the console streams; the page's own update flow goes through the updater directly.
#include <cstdio>
#include <string>

#include "app_config/app_config.hpp"
#include "commands/command_table.hpp"

namespace ostrelle::shell {

namespace {

// The check never fails the page's call: an updater that throws counts as none, a check that throws as
// a failed check.
std::unique_ptr<Updater> obtainUpdater(const UpdaterSource& source) {
    try {
        return source ? source() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

UpdateCheckOutcome checkOnce(Updater& updater) {
    try {
        return updater.check();
    } catch (const std::exception& error) {
        return {UpdateCheckOutcome::Kind::Failed, error.what()};
    } catch (...) {
        return {UpdateCheckOutcome::Kind::Failed, "unknown error"};
    }
}

// One whole line at a time, so the lines of overlapping checks never mix.
void writeLine(std::FILE* stream, const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace

void addUpdaterCommands(CommandTable& table) {
    table.add(
        "check_for_updates",
        [](const CommandInvocation& call) -> nlohmann::ordered_json {
            writeLine(stdout, "Manual update check triggered...");
            const std::unique_ptr<Updater> updater = obtainUpdater(call.context.updaterSource);
            if (!updater) {
                writeLine(stderr, "Failed to initialize updater for manual check");
                return nullptr;
            }
            writeLine(stdout, "Updater initialized for manual check...");
            const UpdateCheckOutcome outcome = checkOnce(*updater);
            if (outcome.kind == UpdateCheckOutcome::Kind::NewerRelease) {
                writeLine(stdout, "Update found: " + std::string(kAppConfig.identity.version) + " -> " + outcome.text);
            } else {  // none newer, or the check failed: its text is dropped
                writeLine(stdout, "No updates available");
            }
            return nullptr;
        },
        CommandThread::Pool);
}

}  // namespace ostrelle::shell
