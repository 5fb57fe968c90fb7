#include "startup/sdk_session.hpp"

#include <glib.h>

#include <cstdio>

namespace ostrelle::shell {

std::string identityFromEnvironment(const char* variable) {
    const char* value = g_getenv(variable);
    return value && g_utf8_validate(value, -1, nullptr) ? std::string(value) : std::string("unknown");
}

DeviceApiState::DeviceApiState() : handle(device_api_get_instance()) {}

DeviceApiState::~DeviceApiState() { device_api_destroy(); }

LoggerApiState::LoggerApiState(const char* version, const std::string& platform, const std::string& releaseType)
    : handle(logger_api_create(version, platform.c_str(), releaseType.c_str())) {
    if (!handle) {
        std::fprintf(stderr, "Failed to create logger with version info: %s, falling back to default\n",
                     "logger_api_create returned no logger");
        handle = logger_api_get_instance();
    }
}

LoggerApiState::~LoggerApiState() { logger_api_destroy(); }

}  // namespace ostrelle::shell
