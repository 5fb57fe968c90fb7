#pragma once
// Fetching the release manifest from the update server through the shared HTTPS client.
#include <string>

#include "transport/https_client.hpp"
#include "updates/release_manifest.hpp"

namespace ostrelle::shell {

// The manifest at url, read strictly. Throws ReleaseManifestError when the transfer fails, the server
// answers with another status than 200, or the body is not a valid manifest.
ReleaseManifest fetchReleaseManifest(const HttpClient& client, const std::string& url);

}  // namespace ostrelle::shell
