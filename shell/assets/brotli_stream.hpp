#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace ostrelle::shell {

// The bytes of one complete brotli stream that decompresses to exactly `size` bytes; throws
// std::runtime_error for a stream that is damaged, cut short or of another size.
std::string decompressBrotli(std::string_view stream, std::size_t size);

}  // namespace ostrelle::shell
