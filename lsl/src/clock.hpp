#pragma once
namespace ostrelle::lsl {
// Seconds on the monotonic clock that stamps samples and answers time probes.
double localClock();
}  // namespace ostrelle::lsl
