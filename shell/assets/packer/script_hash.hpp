#pragma once
#include <string>
#include <string_view>

namespace ostrelle::shell::packer {

// "'sha256-" + the standard Base64 (with padding) of the bytes' SHA-256 + "'": a script's source as a
// content security policy names it.
std::string scriptHash(std::string_view bytes);

}  // namespace ostrelle::shell::packer
