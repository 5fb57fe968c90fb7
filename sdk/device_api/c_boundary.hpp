#pragma once
// The one guard of the flat interfaces: whatever a body throws ends at the C boundary as the
// function's failure value.
#include <exception>
#include <iostream>

namespace ostrelle {

template <class Result, class Body>
Result guarded(const char* function, Result onError, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        try {
            std::cerr << "Exception in " << function << ": " << error.what() << std::endl;
        } catch (...) {
        }
    } catch (...) {
        try {
            std::cerr << "Unknown exception in " << function << std::endl;
        } catch (...) {
        }
    }
    return onError;
}

}  // namespace ostrelle
