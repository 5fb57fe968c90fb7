/*
 * Converts the steady clock's reading to fractional seconds since its unspecified epoch.
 */
#include "clock.hpp"

#include <chrono>

namespace ostrelle::lsl {

double localClock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace ostrelle::lsl
