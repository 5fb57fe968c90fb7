#pragma once
// The page's origin: the app's own URL scheme on host "localhost". The view never leaves it.
#include <string>
#include <string_view>

namespace ostrelle::shell {

inline constexpr const char* kAppScheme = "ostrelle";
inline constexpr const char* kAppHost = "localhost";
inline constexpr const char* kAppOrigin = "ostrelle://localhost";
inline constexpr const char* kStartUri = "ostrelle://localhost/index.html";

// True for URIs on the app origin (any path, query or fragment) and for "about:blank", which
// WebKit loads on its own; everything else is a navigation away.
bool isAppUri(std::string_view uri);

// "scheme://host" (with ":port" when it has one) of a URI, lower case; the app's own pages give
// kAppOrigin. Empty for a URI without a host ("about:blank") or one that cannot be read.
std::string originOf(std::string_view uri);

}  // namespace ostrelle::shell
