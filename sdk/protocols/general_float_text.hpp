#pragma once
// A float as printf's "%g" writes it: six significant digits, rounded to nearest (ties to even),
// trailing zeros dropped, plain notation for exponents -4 to 5 and "d.ddddde+XX" otherwise.
#include <cstddef>

namespace ostrelle::general_float_text {

// Room for the longest text, "-1.17549e-38".
constexpr std::size_t kMaxLength = 16;

// Writes the text of a finite value at out and returns the end of it.
char* write(char* out, float value);

}  // namespace ostrelle::general_float_text
