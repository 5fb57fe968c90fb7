/*
 * Runs ConfigManager against real files in a temporary folder and compares both what it holds in
 * memory and the exact text on disk. Tests arrange the file or folder, load a manager with init,
 * change the store and read the file again. Because a change stays in memory even when its save
 * fails, the two sides are checked separately.
 */
#include "config_store/config_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ostrelle_test/file_text.hpp"
#include "ostrelle_test/temp_dir.hpp"

using namespace ostrelle::shell;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using ostrelle_test::readFile;

class ConfigStore : public ::testing::Test {
protected:
    ostrelle_test::TempDir dir_;
    // Members are initialised in the order they are declared, so dir_ must stay above folder_ and
    // folder_ above file_. Neither level below dir_ exists at first, which leaves init to create
    // both.
    const fs::path folder_ = dir_ / "data" / "com.ostrelle";
    const fs::path file_ = folder_ / "user_config.json";

    void writeConfigFile(const std::string& text) const {
        fs::create_directories(folder_);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a manager reads it. Binary mode keeps the bytes as given.
        std::ofstream(file_, std::ios::binary) << text;
    }

    // A manager loaded from the file as it is now.
    ConfigManager loaded() const {
        ConfigManager manager;
        const ConfigError error = manager.init(folder_);
        // ASSERT macros return without a value and cannot be used here; after a failed load the
        // test goes on with the manager as it is.
        EXPECT_EQ(error, std::nullopt);
        return manager;
    }
};

TEST_F(ConfigStore, FirstStartCreatesTheFolderAndAnEmptyObject) {
    ConfigManager manager;
    ASSERT_EQ(manager.init(folder_), std::nullopt);
    EXPECT_EQ(readFile(file_), "{}");
    EXPECT_EQ(manager.all(), json::object());
    EXPECT_EQ(manager.filePath(), file_);
}

TEST_F(ConfigStore, WritesPrettyJsonWithKeysInByteOrder) {
    ConfigManager manager = loaded();
    // A list holding one pair that begins with text becomes the object {"b":1}, not an array.
    ASSERT_EQ(manager.set("a", json{{"b", 1}}), std::nullopt);
    EXPECT_EQ(readFile(file_), "{\n  \"a\": {\n    \"b\": 1\n  }\n}");

    ASSERT_EQ(manager.clear(), std::nullopt);
    // Byte order puts capitals first: "B" is 0x42, "a" 0x61 and "b" 0x62, whatever the order of
    // insertion.
    for (const char* key : {"b", "a", "B"}) ASSERT_EQ(manager.set(key, key), std::nullopt);
    EXPECT_EQ(readFile(file_), "{\n  \"B\": \"B\",\n  \"a\": \"a\",\n  \"b\": \"b\"\n}");
    EXPECT_EQ(manager.all().dump(), R"({"B":"B","a":"a","b":"b"})");
}

TEST_F(ConfigStore, ReloadGivesBackWhatWasSaved) {
    const json value = {
        {"zähler", {1, 2.5, nullptr, true}}, {"名前", "Ostrelle ✓"}, {"nested", {{"empty", json::array()}}}};
    {
        // The first manager is gone when the block ends, so the value compared below can only have
        // come from the file.
        ConfigManager manager = loaded();
        ASSERT_EQ(manager.set("settings", value), std::nullopt);
    }
    EXPECT_EQ(loaded().get("settings"), value);
}

TEST_F(ConfigStore, AbsentKeysReadAsNullAndRemovingThemWritesNothing) {
    writeConfigFile(R"({"kept":1})");  // compact, so any save would show
    ConfigManager manager = loaded();
    EXPECT_EQ(manager.get("missing"), json());
    const RemoveResult result = manager.remove("missing");
    EXPECT_FALSE(result.removed);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(readFile(file_), R"({"kept":1})");

    // Removing a present key does save: the file is rewritten, and an empty object is written as
    // "{}" without a line break.
    const RemoveResult removed = manager.remove("kept");
    EXPECT_TRUE(removed.removed);
    EXPECT_EQ(removed.error, std::nullopt);
    EXPECT_EQ(readFile(file_), "{}");
}

TEST_F(ConfigStore, ANullFileBecomesAnObjectOnTheFirstSet) {
    // null is valid JSON, so it loads without an error and stays null until set turns it into an
    // object.
    writeConfigFile("null");
    ConfigManager manager = loaded();
    EXPECT_EQ(manager.all(), json());
    ASSERT_EQ(manager.set("k", 1), std::nullopt);
    EXPECT_EQ(readFile(file_), "{\n  \"k\": 1\n}");
}

// A file edited by hand to hold something other than an object is served without failing and keeps
// its content until it is cleared.
TEST_F(ConfigStore, AStoreThatIsNoObjectHoldsNoKeys) {
    // null is left out of this list because set accepts it.
    for (const char* text : {"[1,2]", "7", "\"text\"", "false"}) {
        SCOPED_TRACE(text);
        writeConfigFile(text);
        ConfigManager manager = loaded();
        // "0" looks like an index, yet for [1,2] it must give null and not the first element.
        EXPECT_EQ(manager.get("0"), json());
        EXPECT_FALSE(manager.remove("0").removed);
        EXPECT_EQ(manager.all(), json::parse(text));
        // With no error, value_or gives an empty text, which fails the match instead of reading an
        // empty optional.
        EXPECT_THAT(manager.set("k", 1).value_or(""), StartsWith("Failed to set config: "));
        // set refuses before it reaches save, so the file keeps its exact text.
        EXPECT_EQ(readFile(file_), text);

        ASSERT_EQ(manager.clear(), std::nullopt);
        EXPECT_EQ(manager.all(), json::object());
        EXPECT_EQ(readFile(file_), "{}");
    }
}

TEST_F(ConfigStore, LoadFailuresSayWhatWentWrong) {
    // Each case spoils the data folder in its own way. The start of the error tells which step of
    // init failed, the detail tells why. Columns count from 1: in "{} {}" the second brace is at
    // offset 3, hence column 4.
    const struct {
        const char* name;
        void (*arrange)(const fs::path& folder);
        const char* start;   // the error starts so
        const char* detail;  // and holds this
    } cases[] = {
        {"not JSON", [](const fs::path& f) { std::ofstream(f / "user_config.json") << "{x"; },
         "Failed to parse config JSON: ", "line 1, column 2"},
        {"text after the value", [](const fs::path& f) { std::ofstream(f / "user_config.json") << "{} {}"; },
         "Failed to parse config JSON: ", "line 1, column 4"},
        {"byte-order mark", [](const fs::path& f) { std::ofstream(f / "user_config.json") << "\xEF\xBB\xBF{}"; },
         "Failed to parse config JSON: ", "byte-order mark"},
        {"nesting far too deep",
         [](const fs::path& f) {
             // The brackets balance, so the text is well formed and only its depth can be the
             // reason for refusing it.
             std::ofstream(f / "user_config.json") << std::string(100'000, '[') + std::string(100'000, ']');
         },
         "Failed to parse config JSON: ", "nesting deeper than 64 levels"},
        {"not UTF-8", [](const fs::path& f) { std::ofstream(f / "user_config.json") << "{\"a\": \"\xC3\x28\"}"; },
         "Failed to read config file: ", "not valid UTF-8"},
        {"a folder in place of the file", [](const fs::path& f) { fs::create_directories(f / "user_config.json"); },
         "Failed to read config file: ", "Is a directory"},
        {"a file in place of the folder",
         [](const fs::path& f) {
             // The path still exists, now as a file, so init does not try to create the folder. A
             // path below a file counts as not found, so init goes on to write a first file, and
             // that write fails.
             fs::remove(f);
             std::ofstream(f) << "x";
         },
         "Failed to write config file: ", "Not a directory"},
        {"a file in place of a parent folder",
         [](const fs::path& f) {
             // Here the data folder itself is missing, so init tries to create it and fails on the
             // parent, one step earlier than in the case above.
             fs::remove_all(f.parent_path());
             std::ofstream(f.parent_path()) << "x";
         },
         "Failed to create app data directory: ", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that what one has spoiled does not reach the next.
        const ostrelle_test::TempDir scratch;
        const fs::path dataFolder = scratch / "data" / "com.ostrelle";
        fs::create_directories(dataFolder);
        c.arrange(dataFolder);
        ConfigManager manager;
        const std::string error = manager.init(dataFolder).value_or("(no error)");
        EXPECT_THAT(error, StartsWith(c.start));
        EXPECT_THAT(error, HasSubstr(c.detail));
    }
}

// UTF-8 holds NUL bytes like any other character, so a file with one is refused as JSON, not as
// unreadable text; and the JSON reader would take the NUL for the end of the file.
TEST_F(ConfigStore, ANulByteIsAParseError) {
    writeConfigFile(std::string("{\"a\": 1}\n\0{\"b\": 2}", 18));
    ConfigManager manager;
    EXPECT_EQ(manager.init(folder_),
              "Failed to parse config JSON: [json.exception.parse_error.101] parse error at line 2, column 1: a NUL "
              "byte is not JSON");
}

TEST_F(ConfigStore, SavingBeforeInitFails) {
    ConfigManager manager;
    EXPECT_EQ(manager.save(), "Config manager not initialized");
    // set changes the memory first and then returns the error of save, which has no path to write
    // to before init.
    EXPECT_EQ(manager.set("k", 1), "Config manager not initialized");
    EXPECT_EQ(manager.get("k"), 1) << "the change stays in memory";
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(ConfigStore, AFailedSaveKeepsTheChangeInMemory) {
    ConfigManager manager = loaded();
    ASSERT_EQ(manager.set("old", 1), std::nullopt);
    fs::remove(file_);
    fs::create_directory(file_);  // the rename cannot replace a folder

    EXPECT_THAT(manager.set("k", 2).value_or(""), StartsWith("Failed to write config file: "));
    EXPECT_EQ(manager.get("k"), 2);
    // Both parts of the result are filled: the key is gone from memory although the save after it
    // failed.
    const RemoveResult removed = manager.remove("old");
    EXPECT_TRUE(removed.removed);
    EXPECT_THAT(removed.error.value_or(""), StartsWith("Failed to write config file: "));
    EXPECT_EQ(manager.get("old"), json());
    EXPECT_THAT(manager.clear().value_or(""), StartsWith("Failed to write config file: "));
    EXPECT_EQ(manager.all(), json::object());
    EXPECT_TRUE(fs::is_directory(file_));
    // The one entry is the folder that stands in the file's place.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST_F(ConfigStore, AValueThatIsNoUtf8FailsToSerialize) {
    ConfigManager manager = loaded();
    // The byte is accepted into the store and fails only when the text is built, before the file
    // is touched, so the "{}" from loading remains.
    EXPECT_THAT(manager.set("k", "\xFF").value_or(""),
                StartsWith("Failed to serialize config: [json.exception.type_error.316] invalid UTF-8 byte"));
    EXPECT_EQ(readFile(file_), "{}");
}

}  // namespace
