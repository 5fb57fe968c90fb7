#pragma once
// The self-updater of this build: each check fetches the release manifest from the update server,
// reads it and compares its version with the running application's.
//
// Threads: check() blocks for the whole request, bounded by the HTTPS client's time-out; call it on a
// worker, never on the GTK thread. An updater holds no lock and shares nothing with other updaters, so
// any number of checks may run at once, each with its own updater.
#include <string>
#include <string_view>

#include "commands/updater.hpp"
#include "transport/https_client.hpp"
#include "updates/release_version.hpp"
#include "updates/update_server.hpp"

namespace ostrelle::shell {

class ManifestUpdater final : public Updater {
public:
    // Throws ReleaseVersionError when currentVersion is not a semantic version.
    ManifestUpdater(std::string manifestUrl, std::string_view currentVersion,
                    HttpClient client = ensureCurlGlobalInit());

    // NewerRelease with the manifest's version text when it is newer than the running version;
    // NoNewerRelease when it is the same or older; Failed with a text saying what went wrong when the
    // manifest could not be fetched or read.
    UpdateCheckOutcome check() override;

private:
    std::string manifestUrl_;
    ReleaseVersion currentVersion_;
    HttpClient client_;
};

// Where check_for_updates and the start-up check obtain their updater: a ManifestUpdater for the
// server (updateServerFor(settings) in the ostrelle executable) and the application's version. It gives
// none, and so no request is ever made, when that server has no endpoint (the default build).
UpdaterSource manifestUpdaterSource(const UpdateSettings& settings, const UpdateServer& server);

}  // namespace ostrelle::shell
