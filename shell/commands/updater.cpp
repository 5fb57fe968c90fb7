#include "commands/updater.hpp"

namespace ostrelle::shell {

UpdaterSource updaterSourceFor(const UpdateSettings& settings, UpdaterSource manifestUpdater) {
    if (settings.endpoint.empty() || !manifestUpdater) {
        return [] { return std::unique_ptr<Updater>(); };
    }
    return manifestUpdater;
}

}  // namespace ostrelle::shell
