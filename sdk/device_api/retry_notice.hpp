#pragma once
// How an operation of the device API ends when something unexpected is thrown: the exception goes to
// the log, the user is asked to try again, and the caller gets false.
#include <exception>
#include <string>

#include "logging/logger.hpp"
#include "records/notifications.hpp"

namespace ostrelle {

inline constexpr const char* kTryAgain = "Unexpected error, please try again";

// Runs the operation; `exceptionLine` precedes an exception's text in the log and `unknownLine`
// stands for anything else thrown.
template <class Operation>
bool runOrAskToRetry(const char* exceptionLine, const char* unknownLine, Operation&& operation) {
    try {
        return operation();
    } catch (const std::exception& error) {
        logInfo(std::string(exceptionLine) + error.what());
    } catch (...) {
        logInfo(unknownLine);
    }
    notifyError(kTryAgain);
    return false;
}

}  // namespace ostrelle
