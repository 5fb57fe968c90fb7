#pragma once
// Where a path really leads: every symbolic link on it is followed, component by component, also a
// link whose target does not exist yet, so a path that ends in a dangling link names the file a write
// through it would create.
#include <filesystem>

namespace ostrelle::shell {

// `path` must be absolute; the result is absolute, holds no link, "." or "..". Throws CommandError
// when a link cannot be read or more than 40 links are followed (a loop).
std::filesystem::path resolveLinks(const std::filesystem::path& path);

}  // namespace ostrelle::shell
