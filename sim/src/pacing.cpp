#include "pacing.hpp"

#include <cmath>

namespace ostrelle::sim {

Nanoseconds frameDue(Nanoseconds anchor, double rateHz, std::uint64_t n) {
    constexpr double kBeyondNanoseconds = 9223372036854775808.0;  // 2^63, the first count they cannot hold
    const double offset = (static_cast<double>(n) + 1.0) * 1e9 / rateHz;
    // Also false for NaN and the infinities (a rate of 0, or one so small that the period overflows a double).
    if (!(offset >= 0.0 && offset < kBeyondNanoseconds)) return Nanoseconds::max();
    return laterBy(anchor, Nanoseconds(std::llround(offset)));
}

Nanoseconds laterBy(Nanoseconds at, Nanoseconds by) {
    Nanoseconds::rep sum = 0;
    if (__builtin_add_overflow(at.count(), by.count(), &sum))
        return by.count() > 0 ? Nanoseconds::max() : Nanoseconds::min();
    return Nanoseconds(sum);
}

}  // namespace ostrelle::sim
