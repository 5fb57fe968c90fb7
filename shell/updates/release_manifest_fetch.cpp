/*
 * Makes one GET and reads its body as a manifest; a transfer error is checked before the status,
 * and the body is parsed only after a 200, so an error page never reaches the parser.
 */
#include "updates/release_manifest_fetch.hpp"

namespace ostrelle::shell {

ReleaseManifest fetchReleaseManifest(const HttpClient& client, const std::string& url) {
    const HttpResponse response = httpGet(client, url);
    if (!response.error.empty()) {
        throw ReleaseManifestError("Failed to fetch the release manifest from " + url + ": " + response.error);
    }
    if (response.statusCode != 200) {
        throw ReleaseManifestError("Failed to fetch the release manifest from " + url + ": HTTP status " +
                                   std::to_string(response.statusCode));
    }
    return readReleaseManifest(response.body);
}

}  // namespace ostrelle::shell
