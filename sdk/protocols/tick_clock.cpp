/*
 * Reads the wall clock as whole 100-ns ticks; setting the system time can make successive values
 * go backwards.
 */
#include "protocols/tick_clock.hpp"

#include <chrono>

namespace ostrelle {

std::int64_t systemClockTicks() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace ostrelle
