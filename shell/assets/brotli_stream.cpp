/*
 * Unpacks a stored stream with one decoder call into a buffer allocated at the recorded size.
 */
#include "assets/brotli_stream.hpp"

#include <brotli/decode.h>

#include <cstdint>
#include <stdexcept>

namespace ostrelle::shell {

std::string decompressBrotli(std::string_view stream, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t decodedSize = size;
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(stream.size(), reinterpret_cast<const std::uint8_t*>(stream.data()), &decodedSize,
                                reinterpret_cast<std::uint8_t*>(bytes.data()));
    // decodedSize goes in as the buffer's capacity and comes back as the bytes written; a stream
    // of a shorter file decodes successfully, so only the second test catches it.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decodedSize != size) {
        throw std::runtime_error("embedded file is not a brotli stream of " + std::to_string(size) + " bytes");
    }
    return bytes;
}

}  // namespace ostrelle::shell
