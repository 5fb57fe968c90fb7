/*
 * Appends samples as raw bytes to a growing vector, so that several samples in one vector lie back
 * to back without padding.
 */
#include "sample_codec.hpp"

#include <cstring>

namespace ostrelle::lsl {

void appendSample(std::vector<std::byte>& out, double timestamp, const float* values, std::size_t channelCount) {
    const std::size_t start = out.size();
    out.resize(start + encodedSampleSize(channelCount));
    std::byte* cursor = out.data() + start;
    *cursor++ = std::byte{kTagTimestamped};
    std::memcpy(cursor, &timestamp, sizeof timestamp);
    // The destination need not be aligned for floats, which memcpy allows; with no channels,
    // values may be null and is not touched.
    if (channelCount > 0) std::memcpy(cursor + sizeof timestamp, values, channelCount * sizeof(float));
}

std::vector<std::byte> testPatterns(std::size_t channelCount) {
    std::vector<std::byte> out;
    std::vector<float> values(channelCount);
    for (const int offset : {4, 2}) {
        for (std::size_t k = 0; k < channelCount; ++k) {
            const float sign = k % 2 == 0 ? 1.0F : -1.0F;
            // With three channels the first sample holds 4, -5, 6 and the second 2, -3, 4.
            values[k] = static_cast<float>(static_cast<double>(k) + offset) * sign;
        }
        appendSample(out, kTestPatternTimestamp, values.data(), channelCount);
    }
    return out;
}

}  // namespace ostrelle::lsl
