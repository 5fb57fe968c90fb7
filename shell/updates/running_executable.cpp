#include "updates/running_executable.hpp"

namespace ostrelle::shell {

const std::filesystem::path& runningExecutable() {
    static const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe");
    return path;
}

}  // namespace ostrelle::shell
