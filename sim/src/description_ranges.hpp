#pragma once
// What each number of a headset's description (and of a control request) may be, where its type alone
// says too little: what the simulator can honour and a test could want.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "json_numbers.hpp"

namespace ostrelle::sim::description_ranges {

// RFCOMM server channels; a data channel of 0 stands for the family's usual one.
inline constexpr NumberRange<int> kRfcommChannel{1, 30};
inline constexpr NumberRange<int> kDataChannel{0, 30};
// Percent, with room for levels a headset should never report; the main model answers it rounded and held
// within one byte, the other families as a 32-bit float.
inline constexpr NumberRange<float> kBattery{-1000.0f, 1000.0f};
// The answer carries the count in one byte.
inline constexpr NumberRange<int> kConnectedCount{0, 255};
// Metrics frames a second: at the slowest one in 1,000,000 seconds (the longest delay), so a period always fits
// the clock's nanoseconds; at the fastest one every 100 microseconds, which the pacing still keeps.
inline constexpr NumberRange<double> kMetricsRateHz{0.000001, 10'000.0};
// Payload bytes an EEG chunk's length byte can count.
inline constexpr NumberRange<std::size_t> kChunkPayload{1, 255};
inline constexpr NumberRange<std::size_t> kExtraChunkBytes{0, 255};
// Durations in milliseconds (about eleven and a half days at most), whole or, for the jitter, with a fraction.
inline constexpr NumberRange<std::int64_t> kMilliseconds{0, 1'000'000'000};
inline constexpr NumberRange<double> kJitterMilliseconds{0.0, 1'000'000'000.0};
// Frame numbers count from 1.
inline constexpr NumberRange<std::uint64_t> kFrameNumber{1, std::numeric_limits<std::uint64_t>::max()};
// A counter jump, either way; the counter adds them up without leaving 64 bits for centuries of frames.
inline constexpr NumberRange<std::int64_t> kCounterJump{-1'000'000'000, 1'000'000'000};

}  // namespace ostrelle::sim::description_ranges
