#pragma once
#include <string>
#include <string_view>

namespace ostrelle::shell {

// The asset a request names, from its URL path: one trailing "/" dropped, percent-escapes decoded
// (bytes that are not UTF-8 become U+FFFD, an escape that is not one stays as it is), one leading "/"
// dropped; an empty path names "index.html". The result is only ever a key of the asset table: it
// never reaches the file system.
std::string assetPathOf(std::string_view urlPath);

}  // namespace ostrelle::shell
