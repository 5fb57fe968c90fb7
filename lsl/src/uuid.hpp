#pragma once
#include <string>
namespace ostrelle::lsl {
// A random RFC 4122 version-4 UUID in lowercase hexadecimal, 8-4-4-4-12.
std::string randomUuid();
}  // namespace ostrelle::lsl
