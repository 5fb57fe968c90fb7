/*
 * Wraps the SDK's device and logger handles in the shared state objects that the shell's commands
 * use. The logger has a fallback, so failing to create it with the app's identity does not by
 * itself stop start-up.
 */
#include "startup/sdk_session.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>

#include "app_config/app_config.hpp"
#include "device_api.h"

namespace ostrelle::shell {

std::string identityFromEnvironment(const char* variable) {
    const char* value = g_getenv(variable);
    // The null check must come first; -1 makes GLib read up to the terminating zero.
    return value && g_utf8_validate(value, -1, nullptr) ? std::string(value) : std::string("unknown");
}

std::shared_ptr<DeviceApiState> makeDeviceApiState() {
    return std::make_shared<DeviceApiState>(device_api_get_instance());
}

std::shared_ptr<LoggerApiState> makeLoggerApiState(const std::string& platform, const std::string& releaseType) {
    LoggerApiHandle handle = nullptr;
    // Used when the call returns null without throwing; an exception replaces it with its own
    // text.
    std::string failure = "the SDK gave no logger";
    try {
        handle = createLoggerApi(kAppConfig.identity.version, platform, releaseType);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (handle == nullptr) {
        std::fprintf(stderr, "Failed to create logger with version info: %s, falling back to default\n",
                     failure.c_str());
        handle = logger_api_get_instance();
    }
    return std::make_shared<LoggerApiState>(handle);
}

}  // namespace ostrelle::shell
