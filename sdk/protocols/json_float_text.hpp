#pragma once
// A float as nlohmann::json writes it once widened to double: the library's Grisu2 digits for the
// double (mostly 16 or 17 of them, "0.10000000149011612" for 0.1f), "0.0" or "-0.0" for zero, ".0"
// after an integral value, plain notation from 1e-4 up to (not including) 1e15, and "d.ddde+XX" or
// "de-XX" beyond, with a sign and at least two exponent digits. Byte for byte the same text as
// nlohmann::detail::to_chars(static_cast<double>(value)), in less time.
#include <cstddef>

namespace ostrelle::json_float_text {

// Room the writer needs at out: the longest text is 23 bytes ("-1.1754943508222875e-38"), and
// the writer stores whole blocks that may reach past the text's end.
constexpr std::size_t kBufferSize = 48;

// Writes the text of a finite value at out (kBufferSize bytes of room) and returns its end.
char* write(char* out, float value);

}  // namespace ostrelle::json_float_text
