#pragma once
// What the update checks need of the self-updater: obtain one (which can fail) and ask it once whether
// a newer release exists. Fetching and reading the release manifest is the updater's business.
#include <functional>
#include <memory>
#include <string>

#include "app_config/app_config.hpp"

namespace ostrelle::shell {

struct UpdateCheckOutcome {
    enum class Kind { NoNewerRelease, NewerRelease, Failed };
    Kind kind = Kind::NoNewerRelease;
    std::string text;  // the newer release's version, or the failure's text
};

class Updater {
public:
    virtual ~Updater() = default;
    // Blocks until the check has ended; runs on a worker thread, never on the GTK thread.
    virtual UpdateCheckOutcome check() = 0;
};

// Gives an updater, or null when none can be obtained.
using UpdaterSource = std::function<std::unique_ptr<Updater>()>;

// The updater source of this build: gives nothing, and so makes no request, while the build has no
// update endpoint (the default); otherwise asks manifestUpdater.
UpdaterSource updaterSourceFor(const UpdateSettings& settings, UpdaterSource manifestUpdater);

// An updater from the source, or null when the source is empty, gives none or throws: a check never
// fails its caller.
std::unique_ptr<Updater> obtainUpdater(const UpdaterSource& source);

// One check; a check that throws counts as a failed check with the exception's text.
UpdateCheckOutcome checkOnce(Updater& updater);

}  // namespace ostrelle::shell
