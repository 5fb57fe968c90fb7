#pragma once
// The update server this run asks: the build's settings (CMake cache variables). A build configured
// for testing (OSTRELLE_TEST_OVERRIDES) lets the environment replace them, so tests can point the
// updater at a loopback server and a test key; a release build cannot be redirected from outside.
#include <string>

#include "app_config/app_config.hpp"

namespace ostrelle::shell {

struct UpdateServer {
    std::string manifestUrl;  // empty: this run makes no update check
    std::string publicKey;    // Base64 of the minisign public-key file
};

// The build's settings; in a build configured for testing, OSTRELLE_UPDATE_ENDPOINT and
// OSTRELLE_UPDATE_PUBLIC_KEY, when set (even empty), replace the endpoint and the key.
UpdateServer updateServerFor(const UpdateSettings& build);

}  // namespace ostrelle::shell
