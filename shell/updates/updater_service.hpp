#pragma once
// The updater the page drives: asks the update server whether a newer release exists, and installs
// it by downloading this platform's package, verifying its minisign signature against the update key
// and replacing the installed executable.
//
// Threads: check() and downloadAndInstall() block for their transfers (bounded by the HTTPS clients'
// time-outs); call them on a worker, never on the GTK thread. Checks may run at once; one install runs
// at a time (installMutex_), and a second is refused while it runs.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app_config/app_config.hpp"
#include "transport/https_client.hpp"
#include "updates/package_download.hpp"
#include "updates/update_server.hpp"

namespace ostrelle::shell {

// A newer release, as the page shows it.
struct UpdateOffer {
    std::string version;         // as published
    std::string currentVersion;  // the running application's
    std::string date;            // the manifest's publication date; empty when it has none
    std::string body;            // the release notes; empty when there are none
};

struct UpdaterServiceSettings {
    std::string manifestUrl;  // empty: this build has no update server
    std::string publicKey;    // the setting: Base64 of the minisign public-key file
    std::filesystem::path installedExecutable;
    std::string currentVersion{kAppConfig.identity.version};
    HttpClient manifestClient{};
    // Packages are executables of some tens of megabytes, fetched over links of any speed.
    HttpClient packageClient{.timeout = std::chrono::minutes(15),
                             .connectTimeout = std::chrono::seconds(10),
                             .maxBodyBytes = 512 * 1024 * 1024};
};

class UpdaterService {
public:
    explicit UpdaterService(UpdaterServiceSettings settings);

    // The release the update server offers when it is newer than the running one, none otherwise.
    // Throws UpdateError: "No versions available ..." without an update server, "Failed to fetch ..."
    // when the manifest cannot be fetched, or why the manifest cannot be read.
    std::optional<UpdateOffer> check() const;

    // Fetches the manifest again and installs the newer release it offers: downloads the package
    // (reporting progress), verifies it and replaces the installed executable. Throws UpdateError
    // saying why nothing was installed; after any failure the installed executable is as it was.
    void downloadAndInstall(const DownloadProgress& progress);

private:
    struct Release;
    Release fetchRelease() const;

    UpdaterServiceSettings settings_;
    std::mutex installMutex_;
};

// The service over the server (updateServerFor: the build's settings, in the ostrelle executable) with
// the running executable as the installed one.
std::shared_ptr<UpdaterService> updaterServiceFor(const UpdateServer& server);

}  // namespace ostrelle::shell
