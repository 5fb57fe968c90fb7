#pragma once
// The update checks' progress lines on standard output and standard error.
#include <cstdio>
#include <string_view>

namespace ostrelle::shell {

// Writes text and a line feed with one write and flushes, so the lines of checks running at the same
// time never mix.
void writeConsoleLine(std::FILE* stream, std::string_view text);

}  // namespace ostrelle::shell
