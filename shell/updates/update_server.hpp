#pragma once
// The update server this run asks. The ostrelle executable asks the build's (CMake cache variables)
// and cannot be redirected from outside; only the test executable names another, to point the updater
// at a loopback server and a test key (testing/update_server_override.hpp).
#include <string>

#include "app_config/app_config.hpp"

namespace ostrelle::shell {

struct UpdateServer {
    std::string manifestUrl;  // empty: this run makes no update check
    std::string publicKey;    // Base64 of the minisign public-key file
};

// The build's settings.
UpdateServer updateServerFor(const UpdateSettings& build);

}  // namespace ostrelle::shell
