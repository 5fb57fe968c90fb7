#pragma once
// Samples in the framing of data protocol 110: a tag byte 2, the time stamp as a 64-bit float and
// the channel values as 32-bit floats, all in the host's byte order.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrelle::lsl {

inline constexpr std::uint8_t kTagTimestamped = 2;
inline constexpr double kTestPatternTimestamp = 123456.789;

constexpr std::size_t encodedSampleSize(std::size_t channelCount) {
    return 1 + sizeof(double) + channelCount * sizeof(float);
}

// Appends one sample to out.
void appendSample(std::vector<std::byte>& out, double timestamp, const float* values, std::size_t channelCount);

// The two test samples every feed starts with.
std::vector<std::byte> testPatterns(std::size_t channelCount);

}  // namespace ostrelle::lsl
