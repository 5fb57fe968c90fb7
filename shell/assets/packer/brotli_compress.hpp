#pragma once
#include <string>
#include <string_view>

namespace ostrelle::shell::packer {

// One complete brotli stream (best quality, 22-bit window). A file that does not shrink comes out
// stored uncompressed inside the stream, a few bytes longer than the file.
std::string compressBrotli(std::string_view bytes);

}  // namespace ostrelle::shell::packer
