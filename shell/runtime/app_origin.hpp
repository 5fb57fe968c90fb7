#pragma once
// The page's origin: the app's own URL scheme on host "localhost". The view never leaves it.
#include <string>
#include <string_view>

namespace ostrelle::shell {

inline constexpr const char* kAppScheme = "ostrelle";
inline constexpr const char* kAppHost = "localhost";
inline constexpr const char* kStartUri = "ostrelle://localhost/index.html";

// True for URIs on the app origin (any path, query or fragment) and for "about:blank", which
// WebKit loads on its own; everything else is a navigation away.
bool isAppUri(std::string_view uri);

// The asset path a request for `uriPath` asks for: percent-decoded, without its leading slash,
// "index.html" for the root. Empty when the path cannot be decoded.
std::string assetPathFor(std::string_view uriPath);

}  // namespace ostrelle::shell
