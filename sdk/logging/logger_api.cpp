/*
 * Puts a small object and a set of C functions in front of the logging facade. Creating the object
 * sets the identity texts, if given, and installs the sink; the C functions hand out a pointer to
 * the single object as an opaque handle and turn their calls into method calls on it. A level
 * change runs from logger_api_set_level through setLogLevelByName to applyLogLevel, which updates
 * the sink and then the settings file. The level lives in the sink, not in the object, so it
 * outlasts logger_api_destroy.
 */
#include "logging/logger_api.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

#include "c_boundary.hpp"
#include "logger_api.h"
#include "logging/storage_file.hpp"

namespace ostrelle {

namespace {

// Asks isInitialized first because getInstance would print a warning when there is no sink.
void logIfInstalled(const std::string& message) {
    if (Logger::isInitialized()) {
        if (LoggerStrategy* logger = Logger::getInstance()) logger->info(message);
    }
}

}  // namespace

LoggerApiImpl::LoggerApiImpl(const std::string& version, const std::string& platform, const std::string& releaseType)
    : version_(version), platform_(platform), releaseType_(releaseType) {
    // Must come before the first log line, or that line would show the earlier texts.
    setLogIdentity(version, platform, releaseType);
    initializeLogger();
    logIfInstalled("LoggerApiImpl initialized.");
}

// The facade keeps the texts it has: "unknown" at first, or those of an earlier object that was
// since destroyed.
LoggerApiImpl::LoggerApiImpl() {
    initializeLogger();
    logIfInstalled("LoggerApiImpl initialized.");
}

LoggerApiImpl::~LoggerApiImpl() { logIfInstalled("LoggerApiImpl destroyed"); }

// Returns true for unknown names too, as they are applied as INFO. The name must not be null,
// since it becomes a std::string; logger_api_set_level checks that beforehand.
bool LoggerApiImpl::setLogLevel(const char* levelName) {
    setLogLevelByName(levelName);
    return true;
}

// Without a sink the answer is INFO, the level a new sink starts from when none is stored.
std::string LoggerApiImpl::getLogLevel() {
    if (!Logger::isInitialized()) return "INFO";
    LoggerStrategy* sink = Logger::getInstance();
    if (!sink) return "INFO";
    return logLevelToString(static_cast<LogLevel>(sink->minimumLevel.load(std::memory_order_relaxed)));
}

void setLogLevelByName(const std::string& name) {
    LogLevel level = LogLevel::INFO;
    const auto found = logLevelMap().find(name);
    if (found != logLevelMap().end()) {
        level = found->second;
    } else {
        std::cout << "Invalid log level: " << name << ". Defaulting to INFO" << std::endl;
    }
    // Written before the change. INFO is the highest of the three levels, so the line passes
    // whichever is in force. It shows the name as given: "WARN" is logged as "WARN" but applied
    // and stored as "INFO".
    logIfInstalled("Changing log level to: " + name);
    applyLogLevel(level);
}

void applyLogLevel(LogLevel level) {
    if (!Logger::isInitialized()) return;
    LoggerStrategy* sink = Logger::getInstance();
    if (!sink) return;
    // The running sink changes before the file is touched, so the new level is in force whatever
    // becomes of the storing.
    sink->minimumLevel.store(static_cast<std::int32_t>(level), std::memory_order_relaxed);
    storeLogLevel(logLevelToString(level));
}

}  // namespace ostrelle

namespace {
// Has no lock, so the create, get-instance and destroy calls must not overlap. Destroying the
// object makes handles given out earlier invalid.
ostrelle::LoggerApiImpl* loggerApiSingleton = nullptr;

std::string textOrUnknown(const char* text) { return text ? std::string(text) : std::string("unknown"); }
}  // namespace

extern "C" {

LoggerApiHandle logger_api_create(const char* version, const char* platform, const char* releaseType) {
    return ostrelle::guarded("logger_api_create", LoggerApiHandle{nullptr}, [&]() -> LoggerApiHandle {
        // Texts passed while an object exists are ignored.
        if (!loggerApiSingleton) {
            loggerApiSingleton = new ostrelle::LoggerApiImpl(textOrUnknown(version), textOrUnknown(platform),
                                                             textOrUnknown(releaseType));
        }
        // Converted to the base type before it becomes void*, because the other functions cast the
        // handle back to exactly that type.
        return static_cast<ostrelle::LoggerApi*>(loggerApiSingleton);
    });
}

LoggerApiHandle logger_api_get_instance(void) {
    return ostrelle::guarded("logger_api_get_instance", LoggerApiHandle{nullptr}, []() -> LoggerApiHandle {
        if (!loggerApiSingleton) loggerApiSingleton = new ostrelle::LoggerApiImpl();
        return static_cast<ostrelle::LoggerApi*>(loggerApiSingleton);
    });
}

bool logger_api_get_level(LoggerApiHandle api, char** out) {
    if (!api || !out) return false;
    return ostrelle::guarded("logger_api_get_level", false, [&] {
        const std::string level = static_cast<ostrelle::LoggerApi*>(api)->getLogLevel();
        // Allocated with malloc so that a C caller can use free. The extra byte is for the ending
        // NUL: "INFO" takes 5. On failure the caller's pointer is left untouched.
        auto* text = static_cast<char*>(std::malloc(level.size() + 1));
        if (!text) return false;
        std::memcpy(text, level.c_str(), level.size() + 1);
        *out = text;
        return true;
    });
}

bool logger_api_set_level(LoggerApiHandle api, const char* level) {
    if (!api || !level) return false;
    return ostrelle::guarded("logger_api_set_level", false,
                             [&] { return static_cast<ostrelle::LoggerApi*>(api)->setLogLevel(level); });
}

void logger_api_destroy(void) {
    // The pointer is cleared before the delete, so a second call deletes null, which does nothing,
    // and a later create builds a new object.
    ostrelle::guarded("logger_api_destroy", [] { delete std::exchange(loggerApiSingleton, nullptr); });
}

}  // extern "C"
