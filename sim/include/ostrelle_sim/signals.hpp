#pragma once
// Deterministic test signals: every value is a pure function of (seed, frame index, channel), so a dropped
// frame shifts nothing and a recording can be checked value by value.
#include <cstdint>

namespace ostrelle::sim {

class SignalGenerator {
public:
    explicit SignalGenerator(std::uint64_t seed) : seed_(seed) {}

    // A sine of 5 + 2 * channel Hz with a channel phase, plus uniform noise of 10% of the amplitude.
    float sine(std::uint64_t frameIndex, unsigned channel, double rateHz, double amplitude) const;
    // Uniform noise in [-amplitude, amplitude).
    float noise(std::uint64_t frameIndex, unsigned channel, double amplitude) const;
    // A whole number in [low, high].
    std::int32_t integer(std::uint64_t frameIndex, unsigned channel, std::int32_t low, std::int32_t high) const;
    // A slow, smooth wander in [-1, 1] at `seconds` (from 0): seeded values `periodSeconds` apart, eased from
    // one to the next with a zero slope at each, so it moves by at most 3 / periodSeconds a second. Wanders
    // have channels of their own (0 to 59), apart from the other signals'.
    float wander(double seconds, unsigned channel, double periodSeconds) const;

private:
    std::uint64_t mix(std::uint64_t frameIndex, unsigned channel) const;
    std::uint64_t seed_;
};

}  // namespace ostrelle::sim
