#pragma once
// The SDK objects the shell holds for its whole run, made once on the GTK thread during start-up,
// after the working folder has been entered.
#include <memory>
#include <string>

#include "commands/device_api_state.hpp"
#include "commands/logger_api_state.hpp"

namespace ostrelle::shell {

// PLATFORM and RELEASE_TYPE as the logger's identity texts: "unknown" when unset or not UTF-8.
std::string identityFromEnvironment(const char* variable);

std::shared_ptr<DeviceApiState> makeDeviceApiState();

// The logger API with the app's identity (which installs the SDK's log sink); when that fails, one line
// on standard error and the SDK's default logger instead.
std::shared_ptr<LoggerApiState> makeLoggerApiState(const std::string& platform, const std::string& releaseType);

}  // namespace ostrelle::shell
