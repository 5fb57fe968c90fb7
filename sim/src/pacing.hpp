#pragma once
// When paced frames are due, on the headset clock's nanoseconds. A time beyond what they hold is
// Nanoseconds::max(), which no clock reaches, so a frame that far off is never sent instead of being sent at once.
#include <cstdint>

#include "ostrelle_sim/clock.hpp"

namespace ostrelle::sim {

// Frame n (from 0) of a run anchored at `anchor`, rateHz frames a second: due at anchor + (n + 1) periods, so
// one second holds exactly rate frames. A rate that is not above 0 never makes a frame due.
Nanoseconds frameDue(Nanoseconds anchor, double rateHz, std::uint64_t n);

// at + by, held at Nanoseconds::max() or min() where the sum would leave them.
Nanoseconds laterBy(Nanoseconds at, Nanoseconds by);

}  // namespace ostrelle::sim
