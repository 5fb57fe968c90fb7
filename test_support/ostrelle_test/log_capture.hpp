#pragma once
// A log sink for tests: keeps every line it receives so a test can look for exact messages.
// installLogCapture() installs it once per process (the first installed sink stays for the
// process) and lowers its minimum level to TRACE.
#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "logging/logger.hpp"

namespace ostrelle_test {

struct CapturedLine {
    ostrelle::LogLevel level;
    std::string message;
};

class LogCapture : public ostrelle::LoggerStrategy {
public:
    void log(ostrelle::LogLevel level, const std::string& message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, message});
    }

    std::vector<CapturedLine> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const auto& line : lines_) texts.push_back(line.message);
        return texts;
    }
    bool contains(const std::string& message) const { return count(message) > 0; }
    std::size_t count(const std::string& message) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(
            lines_.begin(), lines_.end(), [&](const CapturedLine& line) { return line.message == message; }));
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<CapturedLine> lines_;
};

inline LogCapture& installLogCapture() {
    static LogCapture* capture = [] {
        auto sink = std::make_unique<LogCapture>();
        LogCapture* raw = sink.get();
        ostrelle::Logger::init(std::move(sink));
        if (ostrelle::Logger::getInstance() != raw) {
            throw std::logic_error("another log sink was installed before the capture");
        }
        raw->minimumLevel.store(static_cast<std::int32_t>(ostrelle::LogLevel::TRACE));
        return raw;
    }();
    return *capture;
}

}  // namespace ostrelle_test
