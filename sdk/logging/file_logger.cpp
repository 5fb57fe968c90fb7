/*
 * Appends log lines to a base file and, once that is full, to numbered files beside it. The level
 * methods filter and hand on to log, which formats, writes and flushes one line under fileMutex_
 * and regularly asks checkLogRotation whether to move on. A write error switches log to a second
 * path that reopens the file for each line until one gets through. basePath_ stays as given and
 * the numbered names derive from it, while currentPath_ follows the file in use. The private
 * methods that write, rotate or recover take no lock, so they rely on log holding it or on running
 * during construction or destruction.
 */
#include "logging/file_logger.hpp"

#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>

#include "logging/time_text.hpp"

namespace fs = std::filesystem;

namespace ostrelle {

namespace {

// Shared by every FileLogger in the process while each has its own mutex, hence atomic. The
// interval between size checks is therefore counted over all of them together.
std::atomic<std::uint64_t> logLineCount{0};

// The sink's own diagnostics go to standard error, never into the log.
void report(const std::string& text) { std::cerr << text << std::endl; }

std::string limitText() { return std::to_string(FileLogger::kMaxFileSize); }

// False when the file's last byte is not a line feed, as after a line cut short by a failed write.
// An empty, missing or unreadable file counts as ending cleanly.
bool endsWithLineFeed(const std::string& path) {
    // Opening at the end makes tellg return the file size, or -1 on failure.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file.is_open() || file.tellg() <= 0) return true;
    file.seekg(-1, std::ios::end);
    // Preset to a line feed so that a failed read counts as a clean ending.
    char last = '\n';
    file.get(last);
    return last == '\n';
}

// The number N of a name of the exact form "<stem>.N<extension>" with N a positive decimal without
// leading zeros; other names in the folder, backups such as "<stem>.3<extension>.bak" among them,
// are not continuation files.
std::optional<std::uint64_t> continuationNumber(const std::string& name, const std::string& prefix,
                                                const std::string& extension) {
    // Leaves at least one character for the number and keeps the subtraction below from wrapping.
    // With prefix "quorvane_app_api." (17) and extension ".log" (4), the base name
    // "quorvane_app_api.log" has 20 characters and is turned away here, although it matches both
    // ends.
    if (name.size() <= prefix.size() + extension.size()) return std::nullopt;
    if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    if (name.compare(name.size() - extension.size(), extension.size(), extension) != 0) return std::nullopt;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    report("    Found number: " + digits);
    // numberedPath writes no leading zeros, so "007" must not pass for file 7.
    if (digits.front() == '0') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) {
        report("    Error parsing file number: stoi argument out of range");
        return std::nullopt;
    }
    // from_chars stops at the first character that is no digit, so "3x" yields 3 with end short of
    // the text; only a number that fills the whole gap counts.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        report("    Error parsing file number: invalid stoi argument");
        return std::nullopt;
    }
    return value;
}

}  // namespace

FileLogger::FileLogger(const std::string& path) : basePath_(path), currentPath_(path) {
    try {
        const fs::path file(path);
        if (file.has_parent_path() && !fs::exists(file.parent_path())) fs::create_directories(file.parent_path());

        if (fs::exists(file)) {
            // The error_code form keeps a failed size query from throwing; the file is then simply
            // opened for appending.
            std::error_code sizeError;
            const auto size = fs::file_size(file, sizeError);
            if (sizeError) {
                report("Could not check existing log file size");
            } else {
                report("Existing log file size at startup: " + std::to_string(size) + " bytes (limit: " + limitText() +
                       " bytes)");
                if (static_cast<std::int64_t>(size) >= maxFileSize_) {
                    report("Rotating log file at startup due to file size");
                    // Opened although rotateLogFile closes it at once: rotation swallows its own
                    // errors, so this is where a base file that cannot be opened makes the
                    // constructor throw.
                    logFile_.open(path, std::ios::app);
                    if (!logFile_.is_open()) throw std::runtime_error("Failed to open log file for rotation: " + path);
                    // Rotation writes its own marker line, so the "Logging started" line is left
                    // out on this path.
                    rotateLogFile();
                    return;
                }
            }
        }
        logFile_.open(path, std::ios::app);
        if (!logFile_.is_open()) throw std::runtime_error("Failed to open log file: " + path);
        writeMarker(" - === Logging started ===");
    } catch (const std::exception& error) {
        report(std::string("FileLogger initialization error: ") + error.what());
        throw;
    } catch (...) {
        report("Unknown error during FileLogger initialization");
        throw;
    }
}

// Takes no lock, so no other thread may still be logging through this object. After a failed write
// the file is closed and the closing line is left out. Nothing may leave a destructor, hence the
// silent catch.
FileLogger::~FileLogger() {
    try {
        if (logFile_.is_open()) {
            writeMarker(" - === Logging ended ===");
            logFile_.close();
        }
    } catch (...) {
    }
}

std::string FileLogger::currentFile() const {
    std::lock_guard lock(fileMutex_);
    return currentPath_;
}

std::uint64_t FileLogger::linesWritten() { return logLineCount.load(); }

// Marker lines carry no tag and are not counted. Leaving out the tag matters: the facade destroys
// its sink while holding its own mutex, and formatLogTag would lock that mutex a second time. A
// failed marker write goes unnoticed here, but leaves the stream failed, so the next log call
// detects it.
void FileLogger::writeMarker(const char* text) { logFile_ << getCurrentTimestamp() << text << '\n' << std::flush; }

// Filters before any formatting or locking is done. log itself does not look at the minimum level,
// so a direct call to it writes at any level.
void FileLogger::logFiltered(LogLevel level, const std::string& message, const char* levelName) {
    if (!enabled(level)) return;
    try {
        log(level, message);
    } catch (const std::exception& error) {
        report(std::string("Error logging ") + levelName + " message: " + error.what());
    }
}

void FileLogger::info(const std::string& message) { logFiltered(LogLevel::INFO, message, "INFO"); }
void FileLogger::debug(const std::string& message) { logFiltered(LogLevel::DEBUG, message, "DEBUG"); }
void FileLogger::trace(const std::string& message) { logFiltered(LogLevel::TRACE, message, "TRACE"); }

void FileLogger::log(LogLevel level, const std::string& message) {
    try {
        // Held over formatting, writing and rotation. formatLogLine locks the facade's mutex
        // inside this one, so the order is fileMutex_ first, and code holding the facade's mutex
        // must not call log.
        std::lock_guard lock(fileMutex_);
        if (writeFailed_) {
            if (!writeAfterFailure(formatLogLine(level, message))) return;
        } else {
            // Reached when a rotation could reopen neither the new file nor the old one;
            // writeFailed_ is not set in that case.
            if (!logFile_.is_open()) {
                report("Log file not open, attempting to reopen: " + currentPath_);
                logFile_.clear();
                logFile_.open(currentPath_, std::ios::app);
                if (!logFile_.is_open()) {
                    report("Failed to reopen log file: " + currentPath_);
                    return;
                }
                report("Successfully reopened log file");
            }
            // The flush pushes the line out now, so that the check below sees a full disk for this
            // line and not for some later one.
            logFile_ << formatLogLine(level, message) << '\n' << std::flush;
            if (!logFile_.good()) {
                dropAfterFailedWrite();
                return;
            }
        }
        // fetch_add returns the old value: at 4999 the count becomes 5000 and triggers the check.
        // Dropped lines have returned before this point and are not counted; a line that got
        // through after a failure is.
        const std::uint64_t count = logLineCount.fetch_add(1) + 1;
        if (count % kLinesBetweenSizeChecks == 0) {
            report("Checking log file size after " + std::to_string(count) + " entries");
            checkLogRotation();
        }
    } catch (const std::exception& error) {
        report(std::string("Error logging message: ") + error.what());
    } catch (...) {
        report("Unknown error during logging");
    }
}

// A failed stream stays failed while is_open() still says true, so every later line would vanish
// unnoticed: close it instead, and let the next line open the file afresh.
void FileLogger::dropAfterFailedWrite() {
    report("Failed to write to log file: " + currentPath_ + "; lines are being dropped until it can be written again");
    writeFailed_ = true;
    // The line that has just failed is the first one lost. If two more fail and the next succeeds,
    // the report says 3 lines lost.
    linesLost_ = 1;
    logFile_.close();  // the unwritten rest of the buffer goes with it
    logFile_.clear();
}

// One quiet attempt per line while the file cannot be written; true once the line is in the file.
bool FileLogger::writeAfterFailure(const std::string& line) {
    logFile_.clear();
    logFile_.open(currentPath_, std::ios::app);
    if (logFile_.is_open()) {
        // Looked up before each attempt, since a failed retry can also leave part of a line
        // behind. Without the line feed the new line would be glued to that remainder.
        if (!endsWithLineFeed(currentPath_)) logFile_ << '\n';  // end the line the failure cut short
        logFile_ << line << '\n' << std::flush;
        if (logFile_.good()) {
            report("Log file writable again: " + currentPath_ + " (" + std::to_string(linesLost_) + " lines lost)");
            writeFailed_ = false;
            linesLost_ = 0;
            return true;
        }
        logFile_.close();
        logFile_.clear();
    }
    ++linesLost_;
    return false;
}

// Runs under the lock taken by log. Because the size is looked at only at intervals, a file can
// grow past the limit before it is left.
void FileLogger::checkLogRotation() {
    try {
        if (!logFile_.is_open()) return;
        logFile_.flush();
        std::error_code sizeError;
        std::int64_t size = static_cast<std::int64_t>(fs::file_size(currentPath_, sizeError));
        if (sizeError) {
            // The stream's write position stands in for the size when the file system gives none;
            // without a usable position the decision waits for the next check.
            size = static_cast<std::int64_t>(logFile_.tellp());
            if (size <= 0) return;
        } else if (size != 0) {
            report("Current log file size: " + std::to_string(size) + " bytes (limit: " + limitText() + " bytes)");
        }
        // Reaching the limit is enough: 268435456 bytes rotate, 268435455 do not.
        if (size < maxFileSize_) return;
        report("Log file size (" + std::to_string(size) + " bytes) exceeds limit (" + limitText() +
               " bytes). Rotating.");
        rotateLogFile();
    } catch (...) {
        report("Failed to check or perform log rotation");
    }
}

// "logs/a.log" with number 3 gives "logs/a.3.log", and "logs/a" gives "logs/a.3.log" as well. The
// prefix and extension in rotateLogFile must follow the same pattern, or the scan would miss the
// files made here.
std::string FileLogger::numberedPath(std::uint64_t number) const {
    const fs::path base(basePath_);
    if (!base.has_extension()) return basePath_ + "." + std::to_string(number) + ".log";
    fs::path numbered = base;
    numbered.replace_filename(base.stem().string() + "." + std::to_string(number) + base.extension().string());
    return numbered.string();
}

// False lets rotateLogFile go on to the next free number. currentPath_ changes only after the open
// succeeds, so it still names the earlier file for a later fallback.
bool FileLogger::reuseNumberedFile(const std::string& reusePath, std::int64_t reuseSize) {
    report("Using existing log file that is below size limit: " + reusePath + " (" + std::to_string(reuseSize) +
           " bytes)");
    logFile_.clear();
    logFile_.open(reusePath, std::ios::app);
    if (!logFile_.is_open()) {
        report("Failed to open existing log file: " + reusePath);
        return false;
    }
    currentPath_ = reusePath;
    writeMarker(" - Log file reused (previous file reached 256MB)");
    report("Reusing log file: " + reusePath);
    return true;
}

// Continues in the highest numbered file if that has room, otherwise in the number after it. With
// the base and ".1" full and ".2" at 100 bytes, ".2" is reused; with ".2" full too, ".3" is
// created. Exceptions stay inside, so callers cannot tell from the call whether the file changed.
void FileLogger::rotateLogFile() {
    try {
        if (logFile_.is_open()) logFile_.close();
        std::uint64_t next = 1;
        std::string reusePath;
        std::int64_t reuseSize = 0;

        const fs::path base(basePath_);
        const fs::path folder = base.parent_path();  // empty: the working directory
        const std::string extension = base.has_extension() ? base.extension().string() : ".log";
        const std::string prefix = (base.has_extension() ? base.stem().string() : base.filename().string()) + ".";
        report("Looking for existing log files with prefix: " + prefix);
        try {
            for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder)) {
                if (!entry.is_regular_file()) continue;
                const std::string name = entry.path().filename().string();
                report("  Checking file: " + name);
                const auto number = continuationNumber(name, prefix, extension);
                // The directory order is unspecified, so next tracks the highest number plus one.
                // For files 2, 5, 3 it goes to 3, then 6, and 3 is skipped; reusePath ends at file
                // 5.
                if (!number || *number < next) continue;
                next = *number + 1;
                report("    Updated next file number to: " + std::to_string(next));
                reusePath = (folder / name).string();
                std::error_code sizeError;
                const auto size = fs::file_size(reusePath, sizeError);
                if (sizeError) {
                    report("    Could not get file size for: " + reusePath);
                    // An unknown size is treated as full, so that file is not reused but its
                    // number stays taken.
                    reuseSize = maxFileSize_;
                } else {
                    reuseSize = static_cast<std::int64_t>(size);
                    report("    Highest numbered file size: " + std::to_string(reuseSize) + " bytes");
                }
            }
        } catch (const std::exception& error) {
            report(std::string("Error scanning directory for log files: ") + error.what());
            next = 1;
        }

        if (!reusePath.empty() && reuseSize < maxFileSize_ && reuseNumberedFile(reusePath, reuseSize)) return;

        const std::string newPath = numberedPath(next);
        report("Creating new log file: " + newPath);
        logFile_.clear();
        // Append mode matters when the scan failed and next fell back to 1: an existing file of
        // that name is extended, not emptied.
        logFile_.open(newPath, std::ios::app);
        if (logFile_.is_open()) {
            currentPath_ = newPath;
            writeMarker(" - Log file rotated (previous file reached 256MB)");
            report("Log rotated to " + newPath);
        } else {
            report("Failed to open new log file, reopening: " + currentPath_);
            logFile_.clear();
            // Going on in the full file is preferred to losing lines; the next size check tries to
            // rotate again.
            logFile_.open(currentPath_, std::ios::app);
            report("Failed to rotate log to " + newPath + ", reopened " + currentPath_);
        }
    } catch (const std::exception& error) {
        report(std::string("Error rotating log file: ") + error.what());
        // The old file was closed at the start, so an exception before the new one opens would
        // otherwise leave no file to write to.
        if (!logFile_.is_open()) {
            logFile_.clear();
            logFile_.open(currentPath_, std::ios::app);
            if (!logFile_.is_open()) report("Failed to reopen log file after rotation failure");
        }
    }
}

}  // namespace ostrelle
