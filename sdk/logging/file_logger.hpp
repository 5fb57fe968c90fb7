#pragma once
// The default log sink: "quorvane_app_api.log" continued in numbered files once it reaches 256 MiB.
// Any thread may log; each line is written whole under fileMutex. A line that cannot be written
// (disk full, file size limit) is reported once on standard error and the file closed; each later
// line reopens it and is dropped quietly until one gets through, which is reported with the number
// of lines lost.
#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

#include "logging/logger.hpp"

namespace ostrelle {

class FileLogger : public LoggerStrategy {
public:
    static constexpr std::int64_t kMaxFileSize = std::int64_t{1} << 28;  // 268435456 bytes
    static constexpr std::uint64_t kLinesBetweenSizeChecks = 5000;

    // Opens (or continues) the log; throws std::runtime_error when no file can be opened.
    explicit FileLogger(const std::string& path);
    ~FileLogger() override;

    void log(LogLevel level, const std::string& message) override;
    void info(const std::string& message) override;
    void debug(const std::string& message) override;
    void trace(const std::string& message) override;

    // The file now written.
    std::string currentFile() const;
    // Lines written by every file sink of the process.
    static std::uint64_t linesWritten();

private:
    void logFiltered(LogLevel level, const std::string& message, const char* levelName);
    void writeMarker(const char* text);
    void dropAfterFailedWrite();
    bool writeAfterFailure(const std::string& line);
    void checkLogRotation();
    void rotateLogFile();
    bool reuseNumberedFile(const std::string& reusePath, std::int64_t reuseSize);
    std::string numberedPath(std::uint64_t number) const;

    std::ofstream logFile_;
    std::string basePath_;
    std::string currentPath_;
    mutable std::mutex fileMutex_;
    std::int64_t maxFileSize_ = kMaxFileSize;
    bool writeFailed_ = false;     // the last line did not reach the file; it is closed
    std::uint64_t linesLost_ = 0;  // since writeFailed was set
};

}  // namespace ostrelle
