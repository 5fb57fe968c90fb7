#pragma once
// The update server a test points the app at: OSTRELLE_UPDATE_ENDPOINT and OSTRELLE_UPDATE_PUBLIC_KEY,
// when set (even empty), replace the build's endpoint and key. Only ostrelle-test and the updater's
// tests read them; the ostrelle executable asks the build's server alone.
#include "app_config/app_config.hpp"
#include "updates/update_server.hpp"

namespace ostrelle::shell {

UpdateServer updateServerFromEnvironment(const UpdateSettings& build);

}  // namespace ostrelle::shell
