#pragma once
#include <cstdio>
#include <string_view>

namespace ostrelle::shell {

// Writes `text` and a newline to `stream` in one write and flushes it, so lines written by several
// threads at once never mix.
void writeConsoleLine(std::FILE* stream, std::string_view text);

}  // namespace ostrelle::shell
