#pragma once
// The straight-line rules that place synthesised packets between the packets around a gap.
#include <cstdint>

namespace ostrelle::interpolation {

// k-th of count synthesised packets: k / (count + 1).
inline double fraction(std::uint32_t k, std::uint32_t count) {
    return static_cast<double>(k) / (static_cast<double>(count) + 1.0);
}

// Difference in float, scaled in double, rounded to the nearest float.
float floatValue(float previous, float next, double fraction);
// Difference in 32 bits, scaled in double, truncated toward zero.
std::int32_t integerValue(std::int32_t previous, std::int32_t next, double fraction);
// previousTime + trunc(((nextTime - previousTime) / 1e7) * fraction * 1e7).
std::int64_t timeValue(std::int64_t previousTime, std::int64_t nextTime, double fraction);

}  // namespace ostrelle::interpolation
