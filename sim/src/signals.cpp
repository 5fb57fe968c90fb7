/*
 * Computes repeatable simulated signals from the seed, a frame index or time, and a channel
 * number, keeping no state between calls. mix hashes the three, noise and integer scale the hash,
 * and sine and wander build on noise, so the same inputs give the same value in whatever order
 * frames are asked for.
 */
#include "ostrelle_sim/signals.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostrelle::sim {

namespace {
// The wanders draw their knots from noise channels of their own: 40 and up, clear of the sines' (0-13, and
// 100-120 for their noise), the plain noise's (14-16) and the whole numbers' (200 and up).
constexpr unsigned kWanderChannels = 40;
}  // namespace

// The channel sits in the top byte, so the number passed here must stay below 256: integer adds
// 200, and its channel 56 would shift out and hash like channel 0.
std::uint64_t SignalGenerator::mix(std::uint64_t frameIndex, unsigned channel) const {
    // splitmix64 over the three inputs
    std::uint64_t z = seed_ ^ (frameIndex * 0x9E3779B97F4A7C15ULL) ^ (static_cast<std::uint64_t>(channel) << 56);
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

float SignalGenerator::noise(std::uint64_t frameIndex, unsigned channel, double amplitude) const {
    const double unit = static_cast<double>(mix(frameIndex, channel) >> 11) / 9007199254740992.0;  // [0, 1)
    return static_cast<float>((unit * 2.0 - 1.0) * amplitude);
}

float SignalGenerator::sine(std::uint64_t frameIndex, unsigned channel, double rateHz, double amplitude) const {
    const double frequency = 5.0 + 2.0 * channel;
    const double phase = static_cast<double>(seed_ % 628) / 100.0 + channel;
    const double t = static_cast<double>(frameIndex) / rateHz;
    const double value = amplitude * std::sin(2.0 * std::numbers::pi * frequency * t + phase);
    return static_cast<float>(value) + noise(frameIndex, channel + 100, amplitude * 0.1);
}

std::int32_t SignalGenerator::integer(std::uint64_t frameIndex, unsigned channel, std::int32_t low,
                                      std::int32_t high) const {
    // Both ends count, so -2 to 2 gives a span of 5; 64 bits keep the full int32 range from
    // overflowing. low must not exceed high.
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low + 1);
    return static_cast<std::int32_t>(low + static_cast<std::int64_t>(mix(frameIndex, channel + 200) % span));
}

float SignalGenerator::wander(double seconds, unsigned channel, double periodSeconds) const {
    const double position = std::max(seconds, 0.0) / periodSeconds;
    // At 25 seconds with a period of 10, position is 2.5: halfway between knots 2 and 3.
    const double knot = std::floor(position);
    const double along = position - knot;
    const auto at = static_cast<std::uint64_t>(knot);
    const double from = noise(at, channel + kWanderChannels, 1.0);
    const double to = noise(at + 1, channel + kWanderChannels, 1.0);
    // The slope is zero at both knots, so neighbouring stretches join without a kink.
    const double eased = along * along * (3.0 - 2.0 * along);
    return static_cast<float>(from + (to - from) * eased);
}

}  // namespace ostrelle::sim
