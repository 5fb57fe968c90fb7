#pragma once
// The one guard of the flat interfaces: whatever a body throws, a standard exception or anything
// else, ends at the C boundary as the function's failure value and never crosses it.
//
// guardedCall is the core: a flavour decides what a failure leaves behind (a line on standard error
// here, lsl_last_error and an error code in lsl/) and which value the caller gets.
#include <exception>
#include <iostream>
#include <stdexcept>
#include <type_traits>

namespace ostrelle {

// What a body threw, as a failure handler sees it.
struct CaughtError {
    const char* what;    // the exception's what(); null for one not derived from std::exception
    bool argumentError;  // a std::invalid_argument: the caller passed something the function refuses
};

// Runs body and returns its result; when it throws, returns onFailure(the caught error) instead.
template <class Body, class OnFailure>
auto guardedCall(Body&& body, OnFailure&& onFailure) noexcept -> std::invoke_result_t<Body&> {
    static_assert(std::is_nothrow_invocable_v<OnFailure&, const CaughtError&>, "a failure handler must not throw");
    try {
        return body();
    } catch (const std::invalid_argument& error) {
        return onFailure(CaughtError{error.what(), true});
    } catch (const std::exception& error) {
        return onFailure(CaughtError{error.what(), false});
    } catch (...) {
        return onFailure(CaughtError{nullptr, false});
    }
}

// "Exception in <function>: <what>" or "Unknown exception in <function>" on standard error.
inline void reportOnStandardError(const char* function, const CaughtError& error) noexcept {
    try {
        if (error.what != nullptr) {
            std::cerr << "Exception in " << function << ": " << error.what << std::endl;
        } else {
            std::cerr << "Unknown exception in " << function << std::endl;
        }
    } catch (...) {
    }
}

// A function that returns a value: onError when the body throws, with the failure reported.
template <class Result, class Body>
Result guarded(const char* function, Result onError, Body&& body) noexcept {
    return guardedCall(body, [&](const CaughtError& error) noexcept {
        reportOnStandardError(function, error);
        return onError;
    });
}

// A function that returns nothing: the body's failure is reported and ends here.
template <class Body>
void guarded(const char* function, Body&& body) noexcept {
    guardedCall(body, [&](const CaughtError& error) noexcept { reportOnStandardError(function, error); });
}

}  // namespace ostrelle
