#include "updates/update_server.hpp"

#include <cstdlib>

namespace ostrelle::shell {
namespace {

[[maybe_unused]] std::string fromEnvironment(const char* variable, std::string_view built) {
    const char* value = std::getenv(variable);
    return value ? std::string(value) : std::string(built);
}

}  // namespace

UpdateServer updateServerFor(const UpdateSettings& build) {
#if OSTRELLE_TEST_OVERRIDES
    return {fromEnvironment("OSTRELLE_UPDATE_ENDPOINT", build.endpoint),
            fromEnvironment("OSTRELLE_UPDATE_PUBLIC_KEY", build.publicKey)};
#else
    return {std::string(build.endpoint), std::string(build.publicKey)};
#endif
}

}  // namespace ostrelle::shell
