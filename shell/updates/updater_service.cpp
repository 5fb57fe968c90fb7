/*
 * Finds out whether the update server offers a newer release and installs it on request. Checking
 * and installing both go through fetchRelease, so an install reads the manifest anew instead of
 * relying on an earlier check. The package then streams through the hasher and the replacement
 * together, and the commit comes last, after the signature check. Manifest and signature errors
 * are rethrown as UpdateError with their text kept.
 */
#include "updates/updater_service.hpp"

#include <memory>

#include "updates/executable_replacement.hpp"
#include "updates/minisign.hpp"
#include "updates/release_manifest_fetch.hpp"
#include "updates/running_executable.hpp"
#include "updates/update_error.hpp"
#include "updates/update_server.hpp"

namespace ostrelle::shell {

struct UpdaterService::Release {
    ReleaseManifest manifest;
    bool newer = false;
};

UpdaterService::UpdaterService(UpdaterServiceSettings settings) : settings_(std::move(settings)) {}

UpdaterService::Release UpdaterService::fetchRelease() const {
    if (settings_.manifestUrl.empty()) throw UpdateError("No versions available: this build has no update server");
    try {
        Release release{fetchReleaseManifest(settings_.manifestClient, settings_.manifestUrl)};
        // Strictly greater, so a server offering the running version or an older one yields no
        // update. Parsed versions are compared because as text "1.10.0" would sort below "1.9.0".
        release.newer = release.manifest.version > parseReleaseVersion(settings_.currentVersion);
        return release;
    } catch (const ReleaseManifestError& error) {
        throw UpdateError(error.what());
    }
}

std::optional<UpdateOffer> UpdaterService::check() const {
    const Release release = fetchRelease();
    if (!release.newer) return std::nullopt;
    return UpdateOffer{release.manifest.versionText, settings_.currentVersion, release.manifest.pubDate,
                       release.manifest.notes};
}

void UpdaterService::downloadAndInstall(const DownloadProgress& progress) {
    // try_to_lock returns at once instead of queueing a second install behind the first. The lock
    // is held until this method returns or throws, so it covers the manifest fetch as well as the
    // download.
    const std::unique_lock installing(installMutex_, std::try_to_lock);
    if (!installing) throw UpdateError("An update is already being installed");
    try {
        // Everything that can be refused before the download is.
        const MinisignPublicKey key = publicKeyFromSetting(settings_.publicKey);
        const Release release = fetchRelease();
        if (!release.newer) {
            throw UpdateError("No update available: the update server offers " + release.manifest.versionText +
                              " and " + settings_.currentVersion + " is running");
        }
        const PlatformRelease& package = release.manifest.thisPlatform();
        const MinisignSignature signature = signatureFromBase64(package.signature);
        ExecutableReplacement replacement(settings_.installedExecutable);

        MinisignHasher hasher;
        downloadPackage(
            settings_.packageClient, package.url,
            [&](std::string_view piece) {
                // Hashing and writing the same piece in one pass makes the digest cover the bytes
                // handed to the replacement, without reading the package again.
                hasher.update(piece);
                replacement.write(piece);
            },
            progress);
        // Must stay ahead of commit(): the replacement already holds the unverified bytes, and an
        // exception here skips the commit.
        verifyPrehashed(key, signature, hasher.finish());
        replacement.commit();
    } catch (const MinisignError& error) {
        throw UpdateError(error.what());
    }
}

std::shared_ptr<UpdaterService> updaterServiceFor(const UpdateServer& server) {
    std::filesystem::path installed;
    try {
        installed = runningExecutable();
    } catch (const std::filesystem::filesystem_error&) {
        // Left empty: an install then fails saying so, and the rest of the application runs on.
    }
    // Members not named here keep their defaults: the build's own version and the two HTTP
    // clients.
    return std::make_shared<UpdaterService>(UpdaterServiceSettings{
        .manifestUrl = server.manifestUrl,
        .publicKey = server.publicKey,
        .installedExecutable = installed,
    });
}

}  // namespace ostrelle::shell
