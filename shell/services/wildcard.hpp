#pragma once
// Text patterns where "*" stands for any run of characters (the empty one too); every other character
// stands for itself. Used for window labels and links.
#include <string_view>

namespace ostrelle::shell {

bool matchesWildcard(std::string_view pattern, std::string_view text);

}  // namespace ostrelle::shell
