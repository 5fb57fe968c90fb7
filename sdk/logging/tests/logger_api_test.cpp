/*
 * Drives the logger through its C functions and checks the outcome from three sides: the returned
 * level, the log file and storage.json. The sink and the API object belong to the process, and the
 * first one made is kept, so each case gets a process and directory of its own. Creating the API
 * object also brings up the sink, which reads the stored level at that moment. For this reason,
 * cases that need a storage file write it before the first call.
 */
#include "logger_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "logging/logger.hpp"
#include "ostrelle_test/file_text.hpp"
#include "ostrelle_test/fresh_process.hpp"
#include "ostrelle_test/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using ostrelle_test::readFile;

// The text handed out belongs to the caller and is released with free, so it is copied into a
// string first. The text "<failed>" matches no level name and makes a refused call fail the
// comparison.
std::string levelOf(LoggerApiHandle api) {
    char* text = nullptr;
    if (!logger_api_get_level(api, &text)) return "<failed>";
    std::string level(text);
    std::free(text);
    return level;
}

// Every case runs in a fresh process in its own working directory with the file sink.
template <class Body>
void inFreshLogger(Body&& body) {
    ostrelle_test::expectInFreshProcess([&] {
        ostrelle_test::TempDir dir(true);
        // A LOG_MODE inherited from the environment could select the console, and then the log
        // file these cases read would not exist.
        unsetenv("LOG_MODE");
        body();
    });
}

TEST(LoggerApi, CreateIsOnceAndKeepsTheFirstIdentity) {
    inFreshLogger([] {
        // The null release shows up in the log as "unknown".
        LoggerApiHandle first = logger_api_create("1.1.3", "linux", nullptr);
        OSTRELLE_REQUIRE(first != nullptr);
        // The second call gives back the existing object, and its identity texts are dropped, as
        // the search for 9.9.9 below confirms.
        OSTRELLE_REQUIRE(logger_api_create("9.9.9", "other", "other") == first);
        OSTRELLE_REQUIRE(logger_api_get_instance() == first);
        const std::string log = readFile("quorvane_app_api.log");
        OSTRELLE_REQUIRE(log.find(" [Version: 1.1.3] [Platform: linux] [Release: unknown] [INFO] LoggerApiImpl "
                                  "initialized.\n") != std::string::npos);
        OSTRELLE_REQUIRE(log.find("9.9.9") == std::string::npos);
    });
}

TEST(LoggerApi, GetInstanceWithoutCreateUsesUnknownIdentity) {
    inFreshLogger([] {
        // Without an earlier create, this call makes the object and its sink itself, and later
        // calls return the same one.
        LoggerApiHandle api = logger_api_get_instance();
        OSTRELLE_REQUIRE(api != nullptr);
        OSTRELLE_REQUIRE(logger_api_get_instance() == api);
        OSTRELLE_REQUIRE(readFile("quorvane_app_api.log")
                             .find("[Version: unknown] [Platform: unknown] [Release: unknown] [INFO] LoggerApiImpl "
                                   "initialized.") != std::string::npos);
    });
}

TEST(LoggerApi, DestroyRemovesOnlyTheApiObject) {
    inFreshLogger([] {
        LoggerApiHandle api = logger_api_create("1.1.3", "linux", "beta");
        // There is no storage file in this case, and setting a level does not create one. The
        // DEBUG found at the end can therefore only come from the sink that outlived the API
        // object.
        OSTRELLE_REQUIRE(logger_api_set_level(api, "DEBUG"));
        logger_api_destroy();
        logger_api_destroy();  // a second destroy does nothing
        OSTRELLE_REQUIRE(readFile("quorvane_app_api.log").find("[INFO] LoggerApiImpl destroyed\n") !=
                         std::string::npos);
        OSTRELLE_REQUIRE(ostrelle::Logger::isInitialized());
        // Asking again after the destroy makes a new API object on top of the sink that is still
        // installed.
        LoggerApiHandle again = logger_api_get_instance();
        OSTRELLE_REQUIRE(again != nullptr);
        OSTRELLE_REQUIRE(levelOf(again) == "DEBUG");  // the sink and its level stayed
    });
}

TEST(LoggerApi, RefusesNullArguments) {
    inFreshLogger([] {
        LoggerApiHandle api = logger_api_get_instance();
        char* text = nullptr;
        OSTRELLE_REQUIRE(!logger_api_get_level(nullptr, &text));
        OSTRELLE_REQUIRE(!logger_api_get_level(api, nullptr));
        OSTRELLE_REQUIRE(!logger_api_set_level(nullptr, "INFO"));
        OSTRELLE_REQUIRE(!logger_api_set_level(api, nullptr));
        // A refused call leaves the caller's pointer untouched, so there is nothing to free here.
        OSTRELLE_REQUIRE(text == nullptr);
    });
}

TEST(LoggerApi, LevelChangesLastForTheRunWithoutAStorageFile) {
    inFreshLogger([] {
        LoggerApiHandle api = logger_api_get_instance();
        OSTRELLE_REQUIRE(levelOf(api) == "INFO");
        OSTRELLE_REQUIRE(logger_api_set_level(api, "TRACE"));
        OSTRELLE_REQUIRE(levelOf(api) == "TRACE");
        OSTRELLE_REQUIRE(!fs::exists("storage.json"));
    });
}

TEST(LoggerApi, AnUnknownNameIsAppliedAsInfo) {
    inFreshLogger([] {
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the sink reads it. Starting from TRACE makes the fall to INFO visible, since INFO
        // is also the default.
        std::ofstream("storage.json") << R"({"config":{"logLevel":"TRACE"}})";
        LoggerApiHandle api = logger_api_get_instance();
        OSTRELLE_REQUIRE(levelOf(api) == "TRACE");
        ::testing::internal::CaptureStdout();
        OSTRELLE_REQUIRE(logger_api_set_level(api, "debug"));
        OSTRELLE_REQUIRE(::testing::internal::GetCapturedStdout() == "Invalid log level: debug. Defaulting to INFO\n");
        OSTRELLE_REQUIRE(levelOf(api) == "INFO");
        // The log keeps the name as it was asked for, while the level in force and the stored one
        // are the INFO it was replaced with.
        OSTRELLE_REQUIRE(readFile("quorvane_app_api.log").find("[INFO] Changing log level to: debug\n") !=
                         std::string::npos);
        OSTRELLE_REQUIRE(readFile("storage.json") == "{\n    \"config\": {\n        \"logLevel\": \"INFO\"\n    }\n}");
    });
}

TEST(LoggerApi, PersistsIntoTheStorageFileKeepingOtherMembers) {
    // The rewritten files come out with sorted members and an indent of four, since the JSON
    // library keeps object members ordered by name: alpha, config, zeta. Characters outside ASCII
    // are written as they are, not escaped.
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {R"({"zeta":true,"alpha":{"b":1,"a":"ü"}})",
         "{\n    \"alpha\": {\n        \"a\": \"ü\",\n        \"b\": 1\n    },\n    \"config\": {\n        "
         "\"logLevel\": "
         "\"TRACE\"\n    },\n    \"zeta\": true\n}"},
        {R"({"config":{"logLevel":"INFO","theme":"dark"}})",
         "{\n    \"config\": {\n        \"logLevel\": \"TRACE\",\n        \"theme\": \"dark\"\n    }\n}"},
        {"null", "{\n    \"config\": {\n        \"logLevel\": \"TRACE\"\n    }\n}"},
        // Files the level cannot be stored in stay as they were.
        {R"(["config"])", R"(["config"])"},
        {R"({"config":"dark"})", R"({"config":"dark"})"},
        {R"({"config": )", R"({"config": )"},
    };
    for (const auto& c : cases) {
        inFreshLogger([&] {
            std::ofstream("storage.json") << c.before;
            LoggerApiHandle api = logger_api_get_instance();
            // Setting the level succeeds and takes effect in the last three rows too, where the
            // file cannot take it; only the storing is given up.
            OSTRELLE_REQUIRE(logger_api_set_level(api, "TRACE"));
            OSTRELLE_REQUIRE(levelOf(api) == "TRACE");
            OSTRELLE_REQUIRE(readFile("storage.json") == c.after);
            int entries = 0;
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++entries;
            OSTRELLE_REQUIRE(entries == 2);  // storage.json and the log: no temporary file left behind
        });
    }
}

TEST(LoggerApi, TheStoredLevelIsUsedByTheNextSink) {
    inFreshLogger([] {
        std::ofstream("storage.json") << "{}";
        OSTRELLE_REQUIRE(logger_api_set_level(logger_api_get_instance(), "DEBUG"));
        // A sink reads the stored level while it is built, so a second one in the same process is
        // enough to show what was saved. It is never installed and does not replace the running
        // sink.
        ostrelle::ConsoleLogger nextStart;  // what the next run builds from the same file
        OSTRELLE_REQUIRE(nextStart.minimumLevel.load() == static_cast<int>(ostrelle::LogLevel::DEBUG));
    });
}

TEST(LoggerApi, ThreadsLogWhileAnotherChangesTheLevel) {
    inFreshLogger([] {
        // The sink has to be installed before the writers start, or they could find no logger and
        // skip their lines.
        LoggerApiHandle api = logger_api_create("1.1.3", "linux", "beta");
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([] {
                for (int i = 0; i < 300; ++i) {
                    if (auto* logger = ostrelle::Logger::getInstance()) {
                        logger->trace("t");
                        logger->debug("d");
                        logger->info("i");
                    }
                }
            });
        }
        // Which trace and debug lines get through depends on timing, so none are counted. The case
        // asks only that all calls come back and the level can still be read.
        for (int i = 0; i < 60; ++i) logger_api_set_level(api, i % 2 ? "TRACE" : "INFO");
        for (auto& writer : writers) writer.join();
        char* text = nullptr;
        OSTRELLE_REQUIRE(logger_api_get_level(api, &text));
        std::free(text);
    });
}

}  // namespace
