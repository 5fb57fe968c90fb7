#pragma once
// The shell's holder of the SDK's logger API; its mutex serialises every logger API call.
//
// Threads: any; each operation takes mutex_ for its SDK call and no other lock while holding it.
#include <mutex>
#include <string>
#include <string_view>

#include "logger_api.h"

namespace ostrelle::shell {

// Creates the logger API with the application's identity (installing the log sink). Throws
// CommandError when a text holds a NUL (checked in the order version, platform, release type); start-up
// then falls back to logger_api_get_instance.
LoggerApiHandle createLoggerApi(std::string_view version, std::string_view platform, std::string_view releaseType);

class LoggerApiState {
public:
    explicit LoggerApiState(LoggerApiHandle handle) : handle_(handle) {}
    // The last share gone: the API object goes; the sink and its level stay.
    ~LoggerApiState();
    LoggerApiState(const LoggerApiState&) = delete;
    LoggerApiState& operator=(const LoggerApiState&) = delete;

    // The current level name. Throws CommandError "Failed to get log level" when the SDK gives none,
    // or naming the byte when its text is not UTF-8.
    std::string getLogLevel();
    // "TRACE", "DEBUG" or "INFO" (the SDK applies any other name as INFO). Throws CommandError for a
    // NUL in the name (before the lock) and "Failed to set log level" when the SDK refuses.
    void setLogLevel(std::string_view level);

private:
    std::mutex mutex_;
    LoggerApiHandle handle_;
};

}  // namespace ostrelle::shell
