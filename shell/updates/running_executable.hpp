#pragma once
// The file this process was started from, which an update replaces and a restart launches.
#include <filesystem>

namespace ostrelle::shell {

// The target of /proc/self/exe, read at the first call and kept: once an update has replaced the
// file the link names the old, deleted one. Call it at start-up. Throws std::filesystem::filesystem_error
// when the link cannot be read.
const std::filesystem::path& runningExecutable();

}  // namespace ostrelle::shell
