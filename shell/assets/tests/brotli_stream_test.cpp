/*
 * Checks decompression against streams made by the packer's own compressor, then against wrong
 * sizes and damaged input.
 */
#include "assets/brotli_stream.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "packer/brotli_compress.hpp"

using ostrelle::shell::decompressBrotli;
using ostrelle::shell::packer::compressBrotli;

namespace {

TEST(BrotliStream, RoundTripsAndRefusesAStreamThatIsNotTheFile) {
    const std::string text(10'000, 'x');
    const std::string stream = compressBrotli(text);
    EXPECT_EQ(decompressBrotli(stream, text.size()), text);
    // An empty file still has a stream, decoded into a zero-byte buffer.
    EXPECT_EQ(decompressBrotli(compressBrotli(""), 0), "");

    // One byte too few leaves the decoder without room; one too many lets it succeed, and the size
    // comparison throws.
    EXPECT_THROW(decompressBrotli(stream, text.size() - 1), std::runtime_error) << "longer than recorded";
    EXPECT_THROW(decompressBrotli(stream, text.size() + 1), std::runtime_error) << "shorter than recorded";
    EXPECT_THROW(decompressBrotli(stream.substr(0, stream.size() - 1), text.size()), std::runtime_error) << "cut short";
    EXPECT_THROW(decompressBrotli("not a brotli stream", 5), std::runtime_error);
}

}  // namespace
