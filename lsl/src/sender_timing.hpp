#pragma once
// How long a consumer's sender may let samples gather before it sends them. By default a sender
// of a steady flow waits at most half a millisecond, so samples reach the consumer within about
// a millisecond while a fast stream costs far fewer wake-ups than samples. A consumer that asks
// for chunks (Max-Chunk-Length above 1) gets whole chunks: its sender waits for one, but never
// longer than a chunk lasts at the stream's rate, within bounds.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ostrelle::lsl {

struct SenderTiming {
    // How long a sender of a steady flow lets samples gather before it takes them.
    std::chrono::microseconds gatherDelay{500};
    // Samples that end a gathering wait early; 0 means the queue's own choice (one block's worth).
    std::size_t wakeAtSamples = 0;
};

// The longest a chunk-asking consumer's sender waits for a chunk.
inline constexpr std::chrono::milliseconds kLongestChunkWait{100};

// The timing for a consumer that asked for chunks of maxChunkLength samples (0 or 1: none) of a
// stream of nominalSrate samples a second (0: irregular).
SenderTiming senderTimingFor(std::int64_t maxChunkLength, double nominalSrate);

}  // namespace ostrelle::lsl
