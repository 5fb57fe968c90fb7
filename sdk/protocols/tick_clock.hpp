#pragma once
// The SDK's time points: 100-ns ticks since 1970-01-01 UTC, read from the system clock.
#include <cstdint>
#include <functional>

namespace ostrelle {

using TickClock = std::function<std::int64_t()>;

std::int64_t systemClockTicks();

}  // namespace ostrelle
