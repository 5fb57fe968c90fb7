#include "lsl_boundary.hpp"

#include <string>

namespace ostrelle::lsl {

namespace {

thread_local std::string lastErrorText;

}  // namespace

const char* lastError() noexcept { return lastErrorText.c_str(); }

void recordError(const char* text) noexcept {
    try {
        lastErrorText = text;
    } catch (...) {
        lastErrorText.clear();  // no room for the text: an empty one rather than a stale one
    }
}

int32_t recordFailure(const CaughtError& error) noexcept {
    recordError(error.what != nullptr ? error.what : "unknown exception");
    return error.argumentError ? lsl_argument_error : lsl_internal_error;
}

}  // namespace ostrelle::lsl
