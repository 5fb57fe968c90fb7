/*
 * Copies the build's update settings into strings the result owns.
 */
#include "updates/update_server.hpp"

namespace ostrelle::shell {

UpdateServer updateServerFor(const UpdateSettings& build) {
    return {std::string(build.endpoint), std::string(build.publicKey)};
}

}  // namespace ostrelle::shell
