/*
 * Wraps the SDK's C logger calls, turning refusals and unusable texts into CommandError. Input
 * texts are checked and copied by toCText before the SDK sees them. The level calls then hold the
 * mutex just for the SDK call, while a returned text is checked and copied after the lock is
 * released.
 */
#include "commands/logger_api_state.hpp"

#include "commands/command_error.hpp"
#include "commands/sdk_text.hpp"
#include "device_api/device_list.hpp"  // toValidUtf8

namespace ostrelle::shell {

LoggerApiHandle createLoggerApi(std::string_view version, std::string_view platform, std::string_view releaseType) {
    const std::string versionText = toCText(version);
    const std::string platformText = toCText(platform);
    const std::string releaseText = toCText(releaseType);
    return logger_api_create(versionText.c_str(), platformText.c_str(), releaseText.c_str());
}

LoggerApiState::~LoggerApiState() { logger_api_destroy(); }

std::string LoggerApiState::getLogLevel() {
    char* raw = nullptr;
    bool answered = false;
    {
        const std::lock_guard lock(mutex_);
        answered = logger_api_get_level(handle_, &raw);
    }
    // Takes ownership before the checks, so the text is freed on both throwing paths as well as on
    // return.
    const SdkText text(raw);
    if (!answered || !text) throw CommandError("Failed to get log level");
    std::string level(text.get());
    if (toValidUtf8(level) != level) throw CommandError("invalid UTF-8 in the log level name");
    return level;
}

void LoggerApiState::setLogLevel(std::string_view level) {
    const std::string name = toCText(level);
    const std::lock_guard lock(mutex_);
    if (!logger_api_set_level(handle_, name.c_str())) throw CommandError("Failed to set log level");
}

}  // namespace ostrelle::shell
