#pragma once
// The C boundary's LSL flavour: a failed call leaves its text in the calling thread's lsl_last_error
// and returns the function's failure value; a function that returns an lsl_error_code_t returns
// lsl_argument_error for an argument error and lsl_internal_error for anything else.
#include <cstdint>

#include "c_boundary.hpp"
#include "lsl_c.h"

namespace ostrelle::lsl {

// The calling thread's lsl_last_error text.
const char* lastError() noexcept;
// Makes text the calling thread's lsl_last_error.
void recordError(const char* text) noexcept;
// Records a caught failure ("unknown exception" for one that is not a std::exception) and returns
// its error code.
int32_t recordFailure(const CaughtError& error) noexcept;

// A function that returns an lsl_error_code_t: the body's code, or the code of what it threw.
template <class Body>
int32_t guardedCode(Body&& body) noexcept {
    return guardedCall(body, [](const CaughtError& error) noexcept { return recordFailure(error); });
}

// A function that returns a handle or a value: onError when the body throws.
template <class Result, class Body>
Result guarded(Result onError, Body&& body) noexcept {
    return guardedCall(body, [&](const CaughtError& error) noexcept {
        recordFailure(error);
        return onError;
    });
}

// A function that returns nothing.
template <class Body>
void guarded(Body&& body) noexcept {
    guardedCall(body, [](const CaughtError& error) noexcept { recordFailure(error); });
}

}  // namespace ostrelle::lsl
