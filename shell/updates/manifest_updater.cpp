/*
 * Finds out whether a newer release exists by fetching the manifest and comparing parsed versions.
 * manifestUpdaterSource() puts the server's endpoint and key into a copy of the settings and hands
 * over a factory, which builds a fresh ManifestUpdater whenever it is called.
 */
#include "updates/manifest_updater.hpp"

#include <memory>
#include <utility>

#include "updates/release_manifest_fetch.hpp"
#include "updates/update_server.hpp"

namespace ostrelle::shell {

ManifestUpdater::ManifestUpdater(std::string manifestUrl, std::string_view currentVersion, HttpClient client)
    : manifestUrl_(std::move(manifestUrl)), currentVersion_(parseReleaseVersion(currentVersion)), client_(client) {}

UpdateCheckOutcome ManifestUpdater::check() {
    try {
        const ReleaseManifest manifest = fetchReleaseManifest(client_, manifestUrl_);
        if (manifest.version > currentVersion_) return {UpdateCheckOutcome::Kind::NewerRelease, manifest.versionText};
        return {UpdateCheckOutcome::Kind::NoNewerRelease, ""};
    } catch (const ReleaseManifestError& error) {
        // A manifest that cannot be fetched or read becomes a result; other exceptions pass
        // through to the caller.
        return {UpdateCheckOutcome::Kind::Failed, error.what()};
    }
}

UpdaterSource manifestUpdaterSource(const UpdateSettings& settings, const UpdateServer& server) {
    UpdateSettings resolved = settings;  // only read by updaterSourceFor, while the call lasts
    resolved.endpoint = server.manifestUrl;
    resolved.publicKey = server.publicKey;
    // The lambda owns its copy of the address, so it may outlive the server reference.
    return updaterSourceFor(resolved, [manifestUrl = server.manifestUrl] {
        return std::make_unique<ManifestUpdater>(manifestUrl, kAppConfig.identity.version);
    });
}

}  // namespace ostrelle::shell
