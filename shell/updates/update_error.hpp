#pragma once
// Why an update check or an update failed, in words the page shows as they are: a failure to reach
// the update server says "Failed to fetch", a build without an update server "No versions available".
#include <stdexcept>

namespace ostrelle::shell {

class UpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ostrelle::shell
