#pragma once
// The SDK objects the shell holds for its whole run: the device API and the logger API, each
// behind its own mutex for the commands that use them. Made once on the GTK thread during start-up,
// after the working folder has been entered; destroying a holder destroys its SDK object.
#include <mutex>
#include <string>

#include "device_api.h"
#include "logger_api.h"

namespace ostrelle::shell {

// PLATFORM and RELEASE_TYPE as the logger's identity texts: "unknown" when unset or not UTF-8.
std::string identityFromEnvironment(const char* variable);

struct DeviceApiState {
    DeviceApiState();
    ~DeviceApiState();
    DeviceApiState(const DeviceApiState&) = delete;
    DeviceApiState& operator=(const DeviceApiState&) = delete;
    std::mutex mutex;
    DeviceApiHandle handle;
};

struct LoggerApiState {
    // Creates the logger with the app's identity; when that fails, says so on stderr and takes
    // the SDK's default logger instead.
    LoggerApiState(const char* version, const std::string& platform, const std::string& releaseType);
    ~LoggerApiState();
    LoggerApiState(const LoggerApiState&) = delete;
    LoggerApiState& operator=(const LoggerApiState&) = delete;
    std::mutex mutex;
    LoggerApiHandle handle;
};

}  // namespace ostrelle::shell
