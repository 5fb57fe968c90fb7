/*
 * A function-local static keeps the link's target; a read that throws is tried again at the next
 * call.
 */
#include "updates/running_executable.hpp"

namespace ostrelle::shell {

const std::filesystem::path& runningExecutable() {
    static const std::filesystem::path kPath = std::filesystem::read_symlink("/proc/self/exe");
    return kPath;
}

}  // namespace ostrelle::shell
