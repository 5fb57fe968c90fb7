#pragma once
// The object behind the flat logger interface.
#include <string>

#include "logging/logger.hpp"

namespace ostrelle {

class LoggerApi {
public:
    virtual ~LoggerApi() = default;
    virtual bool setLogLevel(const char* levelName) = 0;
    virtual std::string getLogLevel() = 0;
};

class LoggerApiImpl : public LoggerApi {
public:
    // Sets the identity texts of every log line, then installs the sink.
    LoggerApiImpl(const std::string& version, const std::string& platform, const std::string& releaseType);
    // Installs the sink without touching the identity texts.
    LoggerApiImpl();
    ~LoggerApiImpl() override;

    bool setLogLevel(const char* levelName) override;
    std::string getLogLevel() override;

private:
    std::string version_;
    std::string platform_;
    std::string releaseType_;
};

// Applies a level by name; a name other than the three is applied as INFO.
void setLogLevelByName(const std::string& name);
// Sets the installed sink's level and stores it in "storage.json"; nothing without a sink.
void applyLogLevel(LogLevel level);

}  // namespace ostrelle
