/*
 * Builds the update server settings from two environment variables, each falling back on its own
 * to the build's value.
 */
#include "testing/update_server_override.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

namespace ostrelle::shell {
namespace {

// Both branches copy into a new string, so the result outlives the environment's storage.
std::string fromEnvironment(const char* variable, std::string_view built) {
    const char* value = std::getenv(variable);
    return value ? std::string(value) : std::string(built);
}

}  // namespace

UpdateServer updateServerFromEnvironment(const UpdateSettings& build) {
    return {fromEnvironment("OSTRELLE_UPDATE_ENDPOINT", build.endpoint),
            fromEnvironment("OSTRELLE_UPDATE_PUBLIC_KEY", build.publicKey)};
}

}  // namespace ostrelle::shell
