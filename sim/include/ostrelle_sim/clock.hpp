#pragma once
// Time source of the simulator: real time for the executable, a hand-driven clock for tests so that a
// minute of frames needs no minute of waiting.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace ostrelle::sim {

using Nanoseconds = std::chrono::nanoseconds;

class Clock {
public:
    virtual ~Clock() = default;
    // Time since the clock was made.
    virtual Nanoseconds now() const = 0;
    // Blocks until now() >= deadline; false when the stop was requested first.
    virtual bool sleepUntil(Nanoseconds deadline, std::stop_token stop) = 0;
    bool sleepFor(Nanoseconds duration, std::stop_token stop) { return sleepUntil(now() + duration, std::move(stop)); }
};

class RealClock final : public Clock {
public:
    Nanoseconds now() const override;
    bool sleepUntil(Nanoseconds deadline, std::stop_token stop) override;

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable_any wake_;
};

// Moves only when a test calls advance; sleepers wake as soon as their deadline has been passed.
class ManualClock final : public Clock {
public:
    Nanoseconds now() const override;
    bool sleepUntil(Nanoseconds deadline, std::stop_token stop) override;
    void advance(Nanoseconds duration);

private:
    mutable std::mutex mutex_;
    std::condition_variable_any moved_;
    Nanoseconds now_{0};
};

}  // namespace ostrelle::sim
