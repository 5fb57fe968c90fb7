/*
 * Turns failures around the updater into values: a source that throws becomes null, and a check
 * that throws becomes a Failed outcome.
 */
#include "commands/updater.hpp"

#include <exception>

namespace ostrelle::shell {

UpdaterSource updaterSourceFor(const UpdateSettings& settings, UpdaterSource manifestUpdater) {
    // Calling an empty std::function throws, so an empty manifestUpdater is also replaced by a
    // source that gives null.
    if (settings.endpoint.empty() || !manifestUpdater) {
        return [] { return std::unique_ptr<Updater>(); };
    }
    return manifestUpdater;
}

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

}  // namespace ostrelle::shell
