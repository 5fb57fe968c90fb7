/*
 * Compresses a whole file in memory with one encoder call, into a buffer sized for the worst case.
 */
#include "packer/brotli_compress.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace ostrelle::shell::packer {

std::string compressBrotli(std::string_view bytes) {
    // Holds the buffer's capacity going in and the stream's length coming out, hence the resize
    // below. Even empty input yields a non-empty stream.
    std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 16);
    std::string stream(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(stream.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    stream.resize(size);
    return stream;
}

}  // namespace ostrelle::shell::packer
