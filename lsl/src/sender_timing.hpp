#pragma once
// How long a consumer's sender may let samples gather before it sends them. A sender of a steady
// flow waits at most half a millisecond, so samples reach the consumer within about a millisecond
// while a fast stream costs far fewer wake-ups than samples. Every consumer gets the same: a
// consumer's Max-Chunk-Length bounds the chunks it is sent, and asks for no wait.
#include <chrono>
#include <cstddef>

namespace ostrelle::lsl {

struct SenderTiming {
    // How long a sender of a steady flow lets samples gather before it takes them.
    std::chrono::microseconds gatherDelay{500};
    // Samples that end a gathering wait early; 0 means the queue's own choice (one block's worth).
    std::size_t wakeAtSamples = 0;
};

}  // namespace ostrelle::lsl
