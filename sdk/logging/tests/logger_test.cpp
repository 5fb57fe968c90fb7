/*
 * Checks the sinks' common ground: the minimum level taken from storage.json at construction, the
 * filtering, the line format and the process-wide Logger that holds the installed sink. Sinks
 * built as local objects can share a process, as each reads the level anew from a fresh directory.
 * The identity texts and the installed sink last as long as the process, so tests that depend on
 * them run in one of their own. The console output is captured around the calls and compared as
 * text.
 */
#include "logging/logger.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ostrelle_test/fresh_process.hpp"
#include "ostrelle_test/temp_dir.hpp"

using namespace ostrelle;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

void writeFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

// The minimum is held as an atomic integer, not as a LogLevel, so it is loaded and cast back here.
LogLevel levelOf(const LoggerStrategy& sink) { return static_cast<LogLevel>(sink.minimumLevel.load()); }

TEST(LogLevelSetting, ReadFromTheStorageFileWhenASinkIsBuilt) {
    // Level names count only in their exact spelling, so "debug" gives INFO. A file of another
    // shape also falls back to INFO without a word; only a level that is not a string and text
    // that is not JSON are reported.
    const struct {
        const char* storage;  // null: no file
        LogLevel level;
        const char* stderrText;  // expected on standard error, "" for nothing
    } cases[] = {
        {nullptr, LogLevel::INFO, ""},
        {R"({"config":{"logLevel":"DEBUG"}})", LogLevel::DEBUG, ""},
        {R"({"config":{"logLevel":"TRACE"},"other":[1,2]})", LogLevel::TRACE, ""},
        {R"({"config":{"logLevel":"debug"}})", LogLevel::INFO, ""},
        {R"({"config":{"logLevel":"VERBOSE"}})", LogLevel::INFO, ""},
        {R"({"config":"DEBUG"})", LogLevel::INFO, ""},
        {R"({"logLevel":"DEBUG"})", LogLevel::INFO, ""},
        {R"(["config"])", LogLevel::INFO, ""},
        {R"({"config":{"logLevel":1}})", LogLevel::INFO, "Failed to parse storage JSON: "},
        {R"({"config":)", LogLevel::INFO, "Failed to parse storage JSON: "},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so the row without a file does not find the one written by
        // another row.
        ostrelle_test::TempDir dir(true);
        if (c.storage) writeFile("storage.json", c.storage);
        ::testing::internal::CaptureStderr();
        // The level is read in the constructor, so the file has to be in place and the capture
        // running before this line.
        ConsoleLogger sink;
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(levelOf(sink), c.level) << (c.storage ? c.storage : "no file");
        // An empty expected text means that nothing at all may be reported, which a substring
        // search could not show, as the empty text is found in everything.
        if (*c.stderrText) {
            EXPECT_THAT(errors, HasSubstr(c.stderrText)) << c.storage;
        } else {
            EXPECT_EQ(errors, "") << (c.storage ? c.storage : "no file");
        }
    }
}

TEST(ConsoleSink, FiltersByMinimumLevel) {
    ostrelle_test::TempDir dir(true);
    const struct {
        LogLevel minimum;
        const char* written;
    } cases[] = {{LogLevel::TRACE, "TDI"}, {LogLevel::DEBUG, "DI"}, {LogLevel::INFO, "I"}};
    for (const auto& c : cases) {
        ConsoleLogger sink;
        sink.minimumLevel = static_cast<std::int32_t>(c.minimum);
        ::testing::internal::CaptureStdout();
        sink.trace("T");
        sink.debug("D");
        sink.info("I");
        const std::string out = ::testing::internal::GetCapturedStdout();
        std::string written;
        for (char letter : std::string("TDI")) {
            // Searches for the end of a line, such as "] T" and the line break. The letter alone
            // would also be found in the time or in the level's own tag.
            if (out.find(std::string("] ") + letter + "\n") != std::string::npos) written += letter;
        }
        EXPECT_EQ(written, c.written);
    }
}

TEST(ConsoleSink, WritesTheLineFormatWithUnknownIdentityByDefault) {
    // The identity is shared by the process, so a test that set it earlier would otherwise replace
    // the "unknown" texts expected here.
    ostrelle_test::expectInFreshProcess([] {
        ostrelle_test::TempDir dir(true);
        ConsoleLogger sink;
        ::testing::internal::CaptureStdout();
        sink.info("hello world");
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The line break inside the raw string stands for the one that ends the log line.
        // Indenting the text after it would change the pattern.
        OSTRELLE_REQUIRE(::testing::Matches(MatchesRegex(
            R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} \[Version: unknown\] \[Platform: unknown\] \[Release: unknown\] \[INFO\] hello world
$)"))(out));
    });
}

TEST(ConsoleSink, CarriesTheIdentityTexts) {
    ostrelle_test::expectInFreshProcess([] {
        ostrelle_test::TempDir dir(true);
        // Set before the sink is built and the first line is written, so that the line carries
        // these texts.
        setLogIdentity("1.1.3", "linux", "beta");
        ConsoleLogger sink;
        ::testing::internal::CaptureStdout();
        sink.debug("hidden");
        sink.info("shown");
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The time before it takes 23 characters: 10 for the date, 1 for the T, 8 for the time of
        // day and 4 for the milliseconds. Finding the text at exactly 23 also shows that it
        // belongs to the first line written.
        OSTRELLE_REQUIRE(out.find(" [Version: 1.1.3] [Platform: linux] [Release: beta] [INFO] shown\n") == 23);
        OSTRELLE_REQUIRE(out.find("hidden") == std::string::npos);
    });
}

TEST(LevelNames, MapAndFallback) {
    EXPECT_EQ(logLevelMap().size(), 3u);
    EXPECT_EQ(logLevelToString(LogLevel::TRACE), "TRACE");
    EXPECT_EQ(logLevelToString(LogLevel::DEBUG), "DEBUG");
    EXPECT_EQ(logLevelToString(LogLevel::INFO), "INFO");
    // A value outside the three levels is named INFO instead of failing.
    EXPECT_EQ(logLevelToString(static_cast<LogLevel>(7)), "INFO");
}

TEST(Facade, HasNoSinkUntilOneIsInstalledAndKeepsTheFirst) {
    ostrelle_test::expectInFreshProcess([] {
        ::testing::internal::CaptureStderr();
        // Asking before a sink is installed answers null and says so on standard error, so callers
        // have to check the pointer.
        OSTRELLE_REQUIRE(Logger::getInstance() == nullptr);
        OSTRELLE_REQUIRE(::testing::internal::GetCapturedStderr() == "Logger not initialized. Call init() first.\n");

        struct CountingSink : ConsoleLogger {
            // Counts into an integer of the test, so the destruction can still be seen after the
            // sink is gone.
            explicit CountingSink(int* destroyed) : destroyed(destroyed) {}
            ~CountingSink() override { ++*destroyed; }
            int* destroyed;
        };
        int firstDestroyed = 0, secondDestroyed = 0;
        auto first = std::make_unique<CountingSink>(&firstDestroyed);
        // Taken before the move, which hands the ownership to the Logger and leaves the unique_ptr
        // empty.
        LoggerStrategy* installed = first.get();
        Logger::init(std::move(first));
        Logger::init(std::make_unique<CountingSink>(&secondDestroyed));
        OSTRELLE_REQUIRE(Logger::getInstance() == installed);
        OSTRELLE_REQUIRE(firstDestroyed == 0);
        // The refused sink is destroyed during the call and not kept beside the first.
        OSTRELLE_REQUIRE(secondDestroyed == 1);
    });
}

// LOG_MODE exactly "console" picks the console sink; anything else the file "quorvane_app_api.log".
TEST(Facade, LogModeChoosesTheSink) {
    // The near misses in case and in blanks before or after pin down that the value is compared
    // whole, without trimming. An empty variable acts like a missing one.
    const struct {
        const char* mode;
        bool fileSink;
    } cases[] = {{"console", false}, {nullptr, true},    {"", true},    {"Console", true},
                 {" console", true}, {"console ", true}, {"file", true}};
    for (const auto& c : cases) {
        // The first sink installed stays for the life of the process, so each row needs a process
        // of its own.
        ostrelle_test::expectInFreshProcess([&] {
            ostrelle_test::TempDir dir(true);
            if (c.mode) setenv("LOG_MODE", c.mode, 1);
            else unsetenv("LOG_MODE");
            initializeLogger();
            LoggerStrategy* sink = Logger::getInstance();
            OSTRELLE_REQUIRE(sink != nullptr);
            // The sink's type and the presence of the file are checked separately: a file sink
            // that was built and then thrown away would still have left its file behind.
            OSTRELLE_REQUIRE((dynamic_cast<ConsoleLogger*>(sink) == nullptr) == c.fileSink);
            OSTRELLE_REQUIRE(std::filesystem::exists("quorvane_app_api.log") == c.fileSink);
        });
    }
}

TEST(Facade, BuildsNoSecondSinkOnceOneIsInstalled) {
    ostrelle_test::expectInFreshProcess([] {
        ostrelle_test::TempDir dir(true);
        setenv("LOG_MODE", "console", 1);
        initializeLogger();
        // Without the variable the second call would choose the file sink. The Logger would keep
        // the first sink in any case, so the returned pointer could not tell whether another had
        // been built.
        unsetenv("LOG_MODE");
        initializeLogger();  // would open and mark a log file if it built a file sink
        OSTRELLE_REQUIRE(!std::filesystem::exists("quorvane_app_api.log"));
    });
}

TEST(Facade, FallsBackToTheConsoleWhenTheLogFileCannotBeOpened) {
    ostrelle_test::expectInFreshProcess([] {
        ostrelle_test::TempDir dir(true);
        unsetenv("LOG_MODE");
        std::filesystem::create_directory("quorvane_app_api.log");  // a folder in the way
        ::testing::internal::CaptureStderr();
        initializeLogger();
        const std::string errors = ::testing::internal::GetCapturedStderr();
        OSTRELLE_REQUIRE(errors.find("Failed to open log file: quorvane_app_api.log") != std::string::npos);
        // The failure is reported but not passed on: the program still gets a working sink.
        OSTRELLE_REQUIRE(dynamic_cast<ConsoleLogger*>(Logger::getInstance()) != nullptr);
    });
}

}  // namespace
