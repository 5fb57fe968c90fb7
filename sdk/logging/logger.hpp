#pragma once
// The SDK's process-wide logging facade: one installed sink, three levels.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace ostrelle {

enum class LogLevel : std::int32_t { TRACE = 0, DEBUG = 1, INFO = 2 };

// Level names to levels, exact and case-sensitive.
const std::map<std::string, LogLevel>& logLevelMap();
std::string logLevelToString(LogLevel level);

// Relative path of the SDK's settings file that holds config.logLevel.
std::string getStorageFilePath();

// "[Version: v] [Platform: p] [Release: r]"
std::string formatLogTag();
// Sets the three identity texts shown in every line.
void setLogIdentity(const std::string& version, const std::string& platform, const std::string& release);

// One complete log line without its line feed: time text, tag, level, message.
std::string formatLogLine(LogLevel level, const std::string& message);

class LoggerStrategy {
public:
    LoggerStrategy();  // reads the minimum level from the settings file
    virtual void log(LogLevel level, const std::string& message) = 0;
    virtual ~LoggerStrategy() = default;
    virtual void info(const std::string& message);
    virtual void debug(const std::string& message);
    virtual void trace(const std::string& message);

    LoggerStrategy(const LoggerStrategy&) = delete;
    LoggerStrategy& operator=(const LoggerStrategy&) = delete;

    std::atomic<std::int32_t> minimumLevel{static_cast<std::int32_t>(LogLevel::INFO)};

protected:
    bool enabled(LogLevel level) const {
        return minimumLevel.load(std::memory_order_relaxed) <= static_cast<std::int32_t>(level);
    }
};

class ConsoleLogger : public LoggerStrategy {
public:
    void log(LogLevel level, const std::string& message) override;
};

class Logger {
public:
    // The installed sink, or null (with a warning on standard error) when none is installed.
    static LoggerStrategy* getInstance();
    // Installs the sink unless one is installed already; the first sink stays for the process.
    static void init(std::unique_ptr<LoggerStrategy> sink);
    // True once a sink is installed; does not warn.
    static bool isInitialized();
    // Builds the facade and the level table now. A process-wide object that calls this from its
    // constructor is destroyed before them at exit, so its destructor can still log.
    static void outliveCaller();
};

// Shorthands for the installed sink's levels; they log nothing when no sink is installed.
void logInfo(const std::string& message);
void logDebug(const std::string& message);
void logTrace(const std::string& message);

// Chooses the sink from LOG_MODE and installs it; builds nothing when a sink is installed.
void initializeLogger();

}  // namespace ostrelle
