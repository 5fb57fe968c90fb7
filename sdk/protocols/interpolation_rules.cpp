/*
 * Works out the values for packets placed inside a gap, given the two ends and a fraction between
 * them. Integer results pass through one saturating conversion, so an out-of-range double never
 * reaches a bare cast.
 */
#include "protocols/interpolation_rules.hpp"

#include <cmath>
#include <limits>

namespace ostrelle::interpolation {
namespace {

template <typename Integer>
Integer truncateSaturated(double value) {
    if (std::isnan(value)) return 0;
    constexpr auto kLowest = static_cast<double>(std::numeric_limits<Integer>::lowest());
    // For 64 bits this rounds up to 2^63, one past the largest value, so the test below needs >=
    // to keep 2^63 out of the cast.
    constexpr auto kHighest = static_cast<double>(std::numeric_limits<Integer>::max());
    if (value <= kLowest) return std::numeric_limits<Integer>::lowest();
    if (value >= kHighest) return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(value);
}

}  // namespace

float floatValue(float previous, float next, double fraction) {
    // Widening before subtracting would keep bits that float drops and could change the result.
    const float difference = next - previous;
    return static_cast<float>(static_cast<double>(difference) * fraction + static_cast<double>(previous));
}

std::int32_t integerValue(std::int32_t previous, std::int32_t next, double fraction) {
    // The 32-bit difference wraps like the headset's own arithmetic instead of overflowing.
    const auto difference =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(next) - static_cast<std::uint32_t>(previous));
    // The sum is truncated, not the step: -10 to -3 at 0.5 gives -6.5, hence -6.
    return truncateSaturated<std::int32_t>(static_cast<double>(difference) * fraction + static_cast<double>(previous));
}

std::int64_t timeValue(std::int64_t previousTime, std::int64_t nextTime, double fraction) {
    const double span = static_cast<double>(nextTime - previousTime) / 1e7;
    return previousTime + truncateSaturated<std::int64_t>(span * fraction * 1e7);
}

}  // namespace ostrelle::interpolation
