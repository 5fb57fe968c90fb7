/*
 * Derives a sender's gathering delay and early wake-up count from a chunk length and the stream's
 * rate.
 */
#include "sender_timing.hpp"

#include <algorithm>
#include <cmath>

namespace ostrelle::lsl {

SenderTiming senderTimingFor(std::int64_t maxChunkLength, double nominalSrate) {
    SenderTiming timing;
    if (maxChunkLength <= 1) return timing;
    timing.wakeAtSamples = static_cast<std::size_t>(maxChunkLength);
    // Without a usable rate a chunk has no duration, so the default delay stays and just the
    // sample count applies.
    if (nominalSrate > 0.0 && std::isfinite(nominalSrate)) {
        // In microseconds, bounded before the conversion so that no huge chunk overflows it.
        const double chunkMicroseconds = std::min(static_cast<double>(maxChunkLength) / nominalSrate * 1e6,
                                                  static_cast<double>(kLongestChunkWait.count()) * 1e3);
        const auto chunkTime = std::chrono::microseconds(static_cast<std::int64_t>(std::ceil(chunkMicroseconds)));
        // Four samples at 10000 Hz last 400 microseconds, which is raised to the default of 500.
        timing.gatherDelay = std::clamp<std::chrono::microseconds>(chunkTime, timing.gatherDelay, kLongestChunkWait);
    }
    return timing;
}

}  // namespace ostrelle::lsl
