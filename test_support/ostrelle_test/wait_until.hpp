#pragma once
// Waits for what other threads bring about: polls the predicate until it holds or the limit passes.
#include <chrono>
#include <thread>

namespace ostrelle_test {

// True once the predicate holds; false when the limit passed first.
template <class Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(20),
               std::chrono::milliseconds pause = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

}  // namespace ostrelle_test
