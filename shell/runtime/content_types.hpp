#pragma once
#include <string>
#include <string_view>

namespace ostrelle::shell {

// The MIME type a file name's extension calls for; "application/octet-stream" when unknown.
// Module scripts must be "text/javascript", or WebKit refuses to run them.
std::string contentTypeFor(std::string_view fileName);

}  // namespace ostrelle::shell
