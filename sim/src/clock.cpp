#include "ostrelle_sim/clock.hpp"

namespace ostrelle::sim {

Nanoseconds RealClock::now() const {
    return std::chrono::duration_cast<Nanoseconds>(std::chrono::steady_clock::now() - start_);
}

bool RealClock::sleepUntil(Nanoseconds deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // A deadline the steady clock cannot reach from our start (Nanoseconds::max() for a frame that is never
    // due) waits for the stop alone; adding it to the start would wrap round into the past.
    if (deadline >= std::chrono::steady_clock::time_point::max() - start_) {
        wake_.wait(lock, stop, [] { return false; });
    } else {
        wake_.wait_until(lock, stop, start_ + deadline, [] { return false; });
    }
    return !stop.stop_requested();
}

Nanoseconds ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualClock::sleepUntil(Nanoseconds deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return moved_.wait(lock, stop, [&] { return now_ >= deadline; });
}

void ManualClock::advance(Nanoseconds duration) {
    {
        std::lock_guard lock(mutex_);
        now_ += duration;
    }
    moved_.notify_all();
}

}  // namespace ostrelle::sim
