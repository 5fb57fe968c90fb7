/*
 * Keeps the one sink of the process, the identity texts shown in its lines and the mapping between
 * level names and values. initializeLogger picks a file or console sink and Logger::init installs
 * it. After that logInfo, logDebug and logTrace fetch the sink and call its level method, which
 * drops the message or passes it to log. Both sinks build their lines with formatLogLine, which
 * reads the identity texts under the facade's mutex, so nothing may log while holding that mutex.
 */
#include "logging/logger.hpp"

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "logging/file_logger.hpp"
#include "logging/storage_file.hpp"
#include "logging/time_text.hpp"

namespace ostrelle {

namespace {

struct Facade {
    // The level table is built first, so it is still there when the closing line is written.
    Facade() { logLevelMap(); }

    // Guards the sink pointer and the three texts, not the sink's own work. It is not recursive.
    std::mutex mutex;
    std::unique_ptr<LoggerStrategy> sink;
    std::string version = "unknown";
    std::string platform = "unknown";
    std::string release = "unknown";

    // Works under the lock only because the file sink's closing line is written without the tag,
    // whose formatting would take this mutex again.
    ~Facade() {
        std::lock_guard lock(mutex);
        sink.reset();  // a file sink writes its closing line here
    }
};

// Built on first use, so logging works from other static constructors whatever their order.
Facade& facade() {
    static Facade instance;
    return instance;
}

// A relative name, so the log lands in the working directory of the process.
constexpr const char* kLogFileName = "quorvane_app_api.log";

}  // namespace

const std::map<std::string, LogLevel>& logLevelMap() {
    static const std::map<std::string, LogLevel> kMap{
        {"TRACE", LogLevel::TRACE}, {"DEBUG", LogLevel::DEBUG}, {"INFO", LogLevel::INFO}};
    return kMap;
}

// Searches by value. A number outside the three levels, which the public minimumLevel could hold,
// comes out as "INFO".
std::string logLevelToString(LogLevel level) {
    for (const auto& [name, value] : logLevelMap()) {
        if (value == level) return name;
    }
    return "INFO";
}

std::string getStorageFilePath() { return "storage.json"; }

std::string formatLogTag() {
    Facade& state = facade();
    std::lock_guard lock(state.mutex);
    return "[Version: " + state.version + "] [Platform: " + state.platform + "] [Release: " + state.release + "]";
}

// All three change under one lock, so no line mixes old and new texts.
void setLogIdentity(const std::string& version, const std::string& platform, const std::string& release) {
    Facade& state = facade();
    std::lock_guard lock(state.mutex);
    state.version = version;
    state.platform = platform;
    state.release = release;
}

std::string formatLogLine(LogLevel level, const std::string& message) {
    return getCurrentTimestamp() + " " + formatLogTag() + " [" + logLevelToString(level) + "] " + message;
}

// A missing, unknown or unreadable stored level ends as INFO, so the settings file cannot keep a
// sink from being built. Relaxed order is enough because the level stands alone and publishes no
// other data.
LoggerStrategy::LoggerStrategy() {
    LogLevel level = LogLevel::INFO;
    try {
        if (const auto name = readStoredLogLevel()) {
            const auto found = logLevelMap().find(*name);
            if (found != logLevelMap().end()) level = found->second;
        }
    } catch (...) {
        level = LogLevel::INFO;
    }
    minimumLevel.store(static_cast<std::int32_t>(level), std::memory_order_relaxed);
}

void LoggerStrategy::info(const std::string& message) {
    if (enabled(LogLevel::INFO)) log(LogLevel::INFO, message);
}

// With the minimum at DEBUG (1), debug passes since 1 <= 1, while trace is dropped since 1 <= 0 is
// false.
void LoggerStrategy::debug(const std::string& message) {
    if (enabled(LogLevel::DEBUG)) log(LogLevel::DEBUG, message);
}

void LoggerStrategy::trace(const std::string& message) {
    if (enabled(LogLevel::TRACE)) log(LogLevel::TRACE, message);
}

void ConsoleLogger::log(LogLevel level, const std::string& message) {
    // The line feed is joined on first so that the whole line goes out in one insertion; this sink
    // has no lock of its own.
    std::cout << formatLogLine(level, message) + "\n" << std::flush;
}

// The pointer is used after the lock is released. That holds because an installed sink is never
// replaced and goes only with the facade at exit.
LoggerStrategy* Logger::getInstance() {
    try {
        Facade& state = facade();
        std::lock_guard lock(state.mutex);
        if (!state.sink) {
            std::cerr << "Logger not initialized. Call init() first." << std::endl;
            return nullptr;
        }
        return state.sink.get();
    } catch (const std::exception& error) {
        std::cerr << "Exception in Logger::getInstance: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "Unknown exception in Logger::getInstance" << std::endl;
    }
    return nullptr;
}

void Logger::init(std::unique_ptr<LoggerStrategy> sink) {
    try {
        Facade& state = facade();
        std::lock_guard lock(state.mutex);
        // The argument is moved from only when the place is free. A null argument installs nothing
        // and leaves the place free for a later call.
        if (!state.sink) state.sink = std::move(sink);
    } catch (const std::exception& error) {
        std::cerr << "Exception in Logger::init: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "Unknown exception in Logger::init" << std::endl;
    }
    // A sink that was not installed is destroyed here, outside the lock.
}

bool Logger::isInitialized() {
    Facade& state = facade();
    std::lock_guard lock(state.mutex);
    return state.sink != nullptr;
}

void Logger::outliveCaller() { facade(); }

// Without a sink the message is dropped, and getInstance prints its warning for each such call.
void logInfo(const std::string& message) {
    if (LoggerStrategy* logger = Logger::getInstance()) logger->info(message);
}

void logDebug(const std::string& message) {
    if (LoggerStrategy* logger = Logger::getInstance()) logger->debug(message);
}

void logTrace(const std::string& message) {
    if (LoggerStrategy* logger = Logger::getInstance()) logger->trace(message);
}

void initializeLogger() {
    if (Logger::isInitialized()) return;  // the first sink stays; building another would only touch the file
    const char* mode = std::getenv("LOG_MODE");
    // Only the exact text "console" selects the console; an unset variable or any other value
    // means the file.
    if (mode != nullptr && std::string(mode) == "console") {
        Logger::init(std::make_unique<ConsoleLogger>());
        return;
    }
    // Logger::init handles its own exceptions, so what arrives in the catch comes from building
    // the file sink.
    try {
        Logger::init(std::make_unique<FileLogger>(kLogFileName));
    } catch (...) {
        // Without a file there would be no log at all: keep the lines on standard output instead.
        std::cerr << "Falling back to console logging" << std::endl;
        Logger::init(std::make_unique<ConsoleLogger>());
    }
}

}  // namespace ostrelle
