#pragma once
#include <string_view>

namespace ostrelle::shell {

// The media type the asset scheme answers with, from the extension of the key's file name in any
// case; "application/octet-stream" for an extension the page build does not produce.
std::string_view contentTypeFor(std::string_view key);

}  // namespace ostrelle::shell
