/*
 * Runs the file sink in a temporary directory and checks what it leaves on disk, what it reports
 * on standard error and which file it says is current. Sparse files bring a log to the edge of the
 * size limit without writing 256 MB, and reads then start behind the hole. The count of written
 * lines is shared by the whole process, so tests that need a size check first write up to it
 * instead of assuming a count of zero. Sinks are closed by an inner scope where the closing marker
 * matters.
 */
#include "logging/file_logger.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "ostrelle_test/file_size_limit.hpp"
#include "ostrelle_test/temp_dir.hpp"

using namespace ostrelle;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ostrelle_test::FileSizeLimit;
namespace fs = std::filesystem;

namespace {

constexpr const char* kBase = "quorvane_app_api.log";
constexpr auto kLimit = static_cast<std::uintmax_t>(FileLogger::kMaxFileSize);

// A sparse file of the given size: no disk space is used for the hole.
void makeFileOfSize(const std::string& name, std::uintmax_t size) {
    // The file has to exist before it can be resized, so it is created empty and closed first.
    // Growing it fills it with zero bytes, which is why tests read only what comes after the given
    // size.
    std::ofstream(name).close();
    fs::resize_file(name, size);
}

std::string tail(const std::string& name, std::uintmax_t from) {
    std::ifstream file(name);
    file.seekg(static_cast<std::streamoff>(from));
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Writes lines until the process-wide line count is one short of the next size check.
void logUntilJustBeforeASizeCheck(FileLogger& sink) {
    while ((FileLogger::linesWritten() + 1) % FileLogger::kLinesBetweenSizeChecks != 0) sink.info("filler");
}

// Counts matches that do not overlap, since the search goes on behind each match. The part must
// not be empty: the search would then advance by nothing and never end.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class FileSink : public ::testing::Test {
protected:
    // As a fixture member it outlives the sinks a test body holds, so their closing lines are
    // still written while the directory exists. The relative file names in the tests rely on it.
    ostrelle_test::TempDir dir_{true};
};

TEST_F(FileSink, WritesMarkersAroundTaggedLines) {
    {
        // The scope ends the sink before the file is read; otherwise the third line, the closing
        // marker, would not be there yet.
        FileLogger sink(kBase);
        sink.info("first");
        sink.trace("filtered out");
    }
    const auto lines = linesOf(tail(kBase, 0));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], EndsWith(" - === Logging started ==="));
    EXPECT_THAT(lines[1], EndsWith("] [INFO] first"));
    EXPECT_THAT(lines[1], HasSubstr(" [Version: "));
    EXPECT_THAT(lines[2], EndsWith(" - === Logging ended ==="));
}

TEST_F(FileSink, CreatesMissingParentFolders) {
    FileLogger sink("logs/nested/app.log");
    sink.info("x");
    EXPECT_TRUE(fs::exists("logs/nested/app.log"));
}

TEST_F(FileSink, AFileJustBelowTheLimitStaysInUseAtStartUp) {
    // One byte below the limit, so the opening marker itself takes the file past it. The file
    // still stays current, because the size reached by the marker is not looked at until a later
    // check.
    makeFileOfSize(kBase, kLimit - 1);
    FileLogger sink(kBase);
    EXPECT_EQ(sink.currentFile(), kBase);
    EXPECT_THAT(tail(kBase, kLimit - 1), HasSubstr("=== Logging started ==="));
}

TEST_F(FileSink, AFullFileContinuesInTheFirstNumberedFile) {
    makeFileOfSize(kBase, kLimit);
    {
        FileLogger sink(kBase);
        EXPECT_EQ(sink.currentFile(), "quorvane_app_api.1.log");
        sink.info("continued");
    }
    // Exactly the limit counts as full, and not even a marker is added to the full file. The note
    // about the rotation opens the new file instead.
    EXPECT_EQ(fs::file_size(kBase), kLimit);
    const auto lines = linesOf(tail("quorvane_app_api.1.log", 0));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[0], EndsWith(" - Log file rotated (previous file reached 256MB)"));
    EXPECT_THAT(lines[1], EndsWith("[INFO] continued"));
}

TEST_F(FileSink, ReusesTheHighestNumberedFileBelowTheLimit) {
    makeFileOfSize(kBase, kLimit);
    makeFileOfSize("quorvane_app_api.1.log", kLimit);
    makeFileOfSize("quorvane_app_api.2.log", kLimit);
    // The gap from 3 to 6 is not filled: 7 is the highest number and has room, so it is continued.
    // The note is expected behind the 10 bytes already there.
    makeFileOfSize("quorvane_app_api.7.log", 10);
    FileLogger sink(kBase);
    EXPECT_EQ(sink.currentFile(), "quorvane_app_api.7.log");
    EXPECT_THAT(tail("quorvane_app_api.7.log", 10), EndsWith(" - Log file reused (previous file reached 256MB)\n"));
}

TEST_F(FileSink, MovesPastTheHighestNumberedFileWhenItIsFull) {
    makeFileOfSize(kBase, kLimit);
    // Number 2 has room but must not be taken up again, as only the highest number counts. With 7
    // full, the next file is 7 + 1 = 8.
    makeFileOfSize("quorvane_app_api.2.log", 10);
    makeFileOfSize("quorvane_app_api.7.log", kLimit);
    FileLogger sink(kBase);
    EXPECT_EQ(sink.currentFile(), "quorvane_app_api.8.log");
}

TEST_F(FileSink, CountsOnlyNamesOfTheExactNumberedForm) {
    makeFileOfSize(kBase, kLimit);
    for (const char* name : {"quorvane_app_api.x.log", "quorvane_app_api.0.log", "quorvane_app_api.-4.log",
                             "quorvane_app_api.03.log", "quorvane_app_api.5x.log", "quorvane_app_api.6.log.bak",
                             "quorvane_app_api.99999999999999999999999.log", "other.9.log"}) {
        // Each of these files is small enough to be reused, so a name wrongly read as number 3, 5
        // or 6 would show up as a current file other than the first one.
        makeFileOfSize(name, 10);
    }
    ::testing::internal::CaptureStderr();
    FileLogger sink(kBase);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(sink.currentFile(), "quorvane_app_api.1.log");
    // The two messages come from the name with x, which holds no digits, and from the long row of
    // nines, which does not fit an int.
    EXPECT_THAT(errors, HasSubstr("    Error parsing file number: invalid stoi argument"));
    EXPECT_THAT(errors, HasSubstr("    Error parsing file number: stoi argument out of range"));
}

TEST_F(FileSink, ChecksTheSizeOnEveryFiveThousandthLineAndRotates) {
    // The opening marker already takes the file past the limit, so the only thing holding back the
    // rotation is that no check has been due.
    makeFileOfSize(kBase, kLimit - 1);
    FileLogger sink(kBase);
    ::testing::internal::CaptureStderr();
    logUntilJustBeforeASizeCheck(sink);
    // Silence here shows that neither a check nor a rotation happened early, although the file was
    // over the limit all along.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sink.currentFile(), kBase);

    ::testing::internal::CaptureStderr();
    sink.info("the line that triggers the check");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(errors,
                HasSubstr("Checking log file size after " + std::to_string(FileLogger::linesWritten()) + " entries"));
    // 268435456 is 256 * 1024 * 1024.
    EXPECT_THAT(errors, HasSubstr("exceeds limit (268435456 bytes). Rotating."));
    EXPECT_EQ(sink.currentFile(), "quorvane_app_api.1.log");
    sink.info("after rotation");
    EXPECT_THAT(tail("quorvane_app_api.1.log", 0), EndsWith("[INFO] after rotation\n"));
}

TEST_F(FileSink, KeepsWritingTheOldFileWhenTheNewOneCannotBeOpened) {
    makeFileOfSize(kBase, kLimit - 1);
    fs::create_directory("quorvane_app_api.1.log");  // in the way of the continuation file
    FileLogger sink(kBase);
    logUntilJustBeforeASizeCheck(sink);
    ::testing::internal::CaptureStderr();
    sink.info("triggers a failed rotation");
    sink.info("still logged");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(errors, HasSubstr("Failed to rotate log to quorvane_app_api.1.log, reopened quorvane_app_api.log"));
    EXPECT_EQ(sink.currentFile(), kBase);
    // Reading the end of the old file shows that the sink did not just report the reopening but
    // goes on appending there.
    EXPECT_THAT(tail(kBase, kLimit - 1), EndsWith("[INFO] still logged\n"));
}

TEST_F(FileSink, LinesFromManyThreadsStayWholeWhileTheLevelChanges) {
    FileLogger sink(kBase);
    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&sink, t] {
            // Each text is distinct, but only the number of lines is checked. Two lines run
            // together would count once, so torn output makes the total fall short of 4 * 500 =
            // 2000.
            for (int i = 0; i < kLines; ++i) sink.info("writer " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    std::thread changer([&sink] {
        // Steps through the values 0, 1 and 2. None of them may filter out an INFO line, so the
        // expected total does not depend on timing.
        for (int i = 0; i < 1000; ++i) sink.minimumLevel = i % 3;
    });
    for (auto& writer : writers) writer.join();
    changer.join();
    int written = 0;
    for (const auto& line : linesOf(tail(kBase, 0))) {
        if (line.find("[INFO] writer ") != std::string::npos) ++written;
    }
    EXPECT_EQ(written, kThreads * kLines);
}

TEST_F(FileSink, RecoversAfterWritesFailUntilTheFileCanBeWrittenAgain) {
    const std::regex wholeLine(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} \[Version: [^\]]*\] \[Platform: [^\]]*\] \[Release: [^\]]*\] )"
        R"(\[INFO\] (before|after) \d)");
    const struct {
        const char* name;
        std::uintmax_t allowance;  // bytes the limit leaves above the file's size
    } cases[] = {
        {"the first failed line leaves nothing", 0},
        {"the first failed line is cut short", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share the test's directory, so the second would otherwise append to the first
        // one's log and the line numbers below would not hold.
        fs::remove(kBase);
        ::testing::internal::CaptureStderr();
        std::uint64_t linesWhileFailing = 0;
        {
            FileLogger sink(kBase);
            for (int i = 0; i < 10; ++i) sink.info("before " + std::to_string(i));
            const std::uint64_t linesBefore = FileLogger::linesWritten();
            {
                // The limit is measured from the size the file has now, with the sink still open,
                // and holds only for the inner block. With an allowance of 30, the first line gets
                // out its 23 characters of time and 7 more, and the other four nothing.
                FileSizeLimit limit(fs::file_size(kBase) + c.allowance);
                for (int i = 0; i < 5; ++i) sink.info("while full " + std::to_string(i));
            }
            linesWhileFailing = FileLogger::linesWritten() - linesBefore;
            for (int i = 0; i < 5; ++i) sink.info("after " + std::to_string(i));
        }
        const std::string errors = ::testing::internal::GetCapturedStderr();
        // Lost lines must not move the count that decides when the size is checked.
        EXPECT_EQ(linesWhileFailing, 0u);
        // Five failing lines give one report at the start and one at the end that carries their
        // number, not a message for each.
        EXPECT_EQ(occurrences(errors, "Failed to write to log file: quorvane_app_api.log; lines are being dropped"), 1u)
            << errors;
        EXPECT_EQ(occurrences(errors, "Log file writable again: quorvane_app_api.log (5 lines lost)"), 1u) << errors;
        EXPECT_THAT(errors, ::testing::Not(HasSubstr("reopen")));

        const auto lines = linesOf(tail(kBase, 0));
        const std::size_t fragments = c.allowance > 0 ? 1 : 0;
        // Opening marker, ten lines before, the fragment if there is one, five lines after and the
        // closing marker: 17 or 18 lines.
        ASSERT_EQ(lines.size(), 1 + 10 + fragments + 5 + 1u);
        EXPECT_THAT(lines.front(), EndsWith(" - === Logging started ==="));
        EXPECT_THAT(lines.back(), EndsWith(" - === Logging ended ==="));
        for (std::size_t i = 0; i < 10; ++i) {
            EXPECT_TRUE(std::regex_match(lines[1 + i], wholeLine)) << lines[1 + i];
            EXPECT_THAT(lines[1 + i], EndsWith("before " + std::to_string(i)));
        }
        if (fragments > 0) {
            // What the limit let through of the first lost line stands on its own line.
            EXPECT_EQ(lines[11].size(), c.allowance) << lines[11];
        }
        for (std::size_t i = 0; i < 5; ++i) {
            // Index 0 is the marker and 1 to 10 are the lines before, so the lines after start at
            // 11, or at 12 behind a fragment. Matching the whole line shows that the fragment did
            // not run into the first of them.
            const std::string& line = lines[11 + fragments + i];
            EXPECT_TRUE(std::regex_match(line, wholeLine)) << line;
            EXPECT_THAT(line, EndsWith("after " + std::to_string(i)));
        }
        EXPECT_THAT(tail(kBase, 0), ::testing::Not(HasSubstr("while full")));
    }
}

}  // namespace
