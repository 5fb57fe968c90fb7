// Paths and whole text files through the dispatcher, in scratch data and desktop folders.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ostrelle_test/file_text.hpp"
#include "ostrelle_test/fresh_process.hpp"
#include "service_harness.hpp"

namespace ostrelle::shell::testing {
namespace {

using nlohmann::json;

// Lists the names directly in the folder, without their path. They are sorted because
// directory_iterator promises no order, so a test can compare the whole list and notice a stray
// file.
std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
}

std::string fileText(const std::filesystem::path& path) { return ostrelle_test::readFile(path.string()); }

// GoogleTest builds a new fixture for each test, so no test sees the harness of another.
class FileServices : public ::testing::Test {
protected:
    ServiceHarness services_;
};

TEST_F(FileServices, StorageJsonIsWrittenInTheDataFolderReadBackAndReplacedWhole) {
    // Holds line breaks, quotes and a letter outside ASCII, so a change of encoding or line ends
    // on the way to the disk or back would show.
    const std::string record =
        "{\n  \"config\": {\n    \"saveToPath\": \"/home/ü/Desktop\"\n  },\n  \"devices\": []\n}";
    const json write = {{"path", "storage.json"}, {"baseDir", "AppData"}, {"contents", record}};
    // Before the first write a missing file is a plain "false", not a rejected call.
    EXPECT_EQ(services_.call("fs|exists", {{"path", "storage.json"}, {"baseDir", "AppData"}}), resolved("false"));
    EXPECT_EQ(services_.call("fs|write_text_file", write), resolved("null"));
    EXPECT_EQ(fileText(services_.appData / "storage.json"), record);
    // An answer's text is JSON, so the expected value is the record dumped as a JSON string, with
    // its quotes and line breaks escaped.
    EXPECT_EQ(services_.call("fs|read_text_file", {{"path", "storage.json"}, {"baseDir", "AppData"}}),
              resolved(json(record).dump()));
    EXPECT_EQ(services_.call("fs|exists", {{"path", "storage.json"}, {"baseDir", "AppData"}}), resolved("true"));

    // Replaced, not appended to, and no temporary file left beside it.
    const json replace = {{"path", "storage.json"}, {"baseDir", "AppData"}, {"contents", "{}"}};
    // The new text is shorter than the old one: a write that did not truncate would leave the rest
    // of the record behind "{}".
    EXPECT_EQ(services_.call("fs|write_text_file", replace), resolved("null"));
    EXPECT_EQ(fileText(services_.appData / "storage.json"), "{}");
    EXPECT_EQ(entriesOf(services_.appData), std::vector<std::string>{"storage.json"});

    // An absolute path inside the folder is the same file.
    EXPECT_EQ(services_.call("fs|read_text_file", {{"path", (services_.appData / "storage.json").string()}}),
              resolved("\"{}\""));
}

TEST_F(FileServices, TheRecordingsFolderIsMadeOnTheDesktopWithItsParents) {
    // Kept in a variable because the join below starts from this answer, as a page would chain the
    // two calls.
    const Answer desktop = services_.call("path|resolve_directory", {{"directory", "Desktop"}});
    ASSERT_EQ(desktop, resolved(json(services_.desktop.string()).dump()));
    EXPECT_EQ(services_.call("path|resolve_directory", {{"directory", "AppData"}}),
              resolved(json(services_.appData.string()).dump()));

    // Neither Ostrelle nor Recordings exists yet, so one recursive call has to make both.
    const json make = {{"path", "Ostrelle/Recordings"}, {"baseDir", "Desktop"}, {"recursive", true}};
    EXPECT_EQ(services_.call("fs|mkdir", make), resolved("null"));
    EXPECT_TRUE(std::filesystem::is_directory(services_.desktop / "Ostrelle" / "Recordings"));
    // The same call again. With recursive set to false an existing folder is an error, which the
    // failure cases below cover.
    EXPECT_EQ(services_.call("fs|mkdir", make), resolved("null")) << "an existing folder is no error";

    // The answer is a quoted JSON string; parsing it gives back the bare path that the join needs.
    const json joined = {{"paths", {json::parse(desktop.text), "Ostrelle", "Recordings"}}};
    EXPECT_EQ(services_.call("path|join", joined),
              resolved(json((services_.desktop / "Ostrelle" / "Recordings").string()).dump()));
    // Slashes that meet at a joint become one, and the leading slash of "/b" does not start the
    // path anew, as operator/ of std::filesystem::path would: "a/", "/b" and "c" give "a/b/c".
    EXPECT_EQ(services_.call("path|join", {{"paths", {"a/", "/b", "c"}}}), resolved("\"a/b/c\""));
}

TEST_F(FileServices, FailuresSayWhatFailedAndWhy) {
    // The file is never created in this test, so reading it gives the "No such file or directory"
    // case.
    const std::string missing = (services_.appData / "storage.json").string();
    // A folder where a file is expected, for the "Is a directory" case.
    std::filesystem::create_directories(services_.appData / "folder");
    // Ostrelle exists but Ostrelle/a does not. A mkdir that is not recursive therefore fails in
    // two ways: on Ostrelle itself because it is there, and on Ostrelle/a/b because its parent is
    // missing.
    std::filesystem::create_directories(services_.desktop / "Ostrelle");
    const std::string deep = (services_.desktop / "Ostrelle" / "a" / "b").string();
    // Three kinds of failure: the system's own errors with the full path, arguments of the wrong
    // type, and paths that do not fit their baseDir. The nul case passes the length 14 because a
    // plain literal would end at the nul byte: "storage.json" takes positions 0 to 11, so the nul
    // is at 12, the position the message names, and the x follows it.
    const std::vector<std::tuple<std::string, json, std::string>> cases = {
        {"fs|read_text_file",
         {{"path", "storage.json"}, {"baseDir", "AppData"}},
         "Failed to read " + missing + ": No such file or directory"},
        {"fs|read_text_file",
         {{"path", "folder"}, {"baseDir", "AppData"}},
         "Failed to read " + (services_.appData / "folder").string() + ": Is a directory"},
        {"fs|write_text_file",
         {{"path", "x/y.json"}, {"baseDir", "AppData"}, {"contents", ""}},
         "Failed to write " + (services_.appData / "x" / "y.json").string() + ": No such file or directory"},
        {"fs|mkdir",
         {{"path", "Ostrelle"}, {"baseDir", "Desktop"}, {"recursive", false}},
         "Failed to create the folder " + (services_.desktop / "Ostrelle").string() + ": it exists already"},
        {"fs|mkdir",
         {{"path", "Ostrelle/a/b"}, {"baseDir", "Desktop"}, {"recursive", false}},
         "Failed to create the folder " + deep + ": No such file or directory"},
        {"fs|mkdir",
         {{"path", "Ostrelle/a/b"}, {"baseDir", "Desktop"}, {"recursive", "yes"}},
         "invalid args `recursive` for command `fs|mkdir`: invalid type: string, expected a boolean"},
        {"fs|read_text_file",
         {{"path", "storage.json"}, {"baseDir", "Home"}},
         "Unknown base folder \"Home\": expected \"AppData\" or \"Desktop\""},
        {"fs|read_text_file",
         {{"path", "storage.json"}},
         "The path storage.json is relative: give a baseDir or an absolute path"},
        {"fs|read_text_file",
         {{"path", "/etc/passwd"}, {"baseDir", "AppData"}},
         "The path /etc/passwd is absolute: a path with a baseDir is relative to it"},
        {"fs|read_text_file",
         {{"path", std::string("storage.json\0x", 14)}, {"baseDir", "AppData"}},
         "nul byte found in provided data at position: 12"},
        {"path|join",
         {{"paths", {"a", 1}}},
         "invalid args `paths` for command `path|join`: invalid type: number, expected a list of strings"},
    };
    // The arguments are printed on a mismatch because several cases share one command.
    for (const auto& [command, args, error] : cases) EXPECT_EQ(services_.call(command, args), rejected(error)) << args;
}

TEST_F(FileServices, TextThatIsNotUtf8IsReadWithReplacementCharacters) {
    // The literal is split because a hex escape takes every hex digit after it: "\xffb" in one
    // piece would be read as a single, too large escape. The file holds three bytes, a, 0xFF and
    // b.
    std::ofstream(services_.appData / "storage.json", std::ios::binary) << "a\xff"
                                                                           "b";
    // The byte 0xFF cannot occur in UTF-8. It is read as U+FFFD, which is the three bytes EF BF
    // BD, and the letters around it survive.
    EXPECT_EQ(services_.call("fs|read_text_file", {{"path", "storage.json"}, {"baseDir", "AppData"}}),
              resolved("\"a\xEF\xBF\xBD"
                       "b\""));
}

TEST_F(FileServices, AFailedWriteLeavesTheOldContentAndNoTemporaryFile) {
    // In a copy of the test whose files may grow to 16 bytes only: the new content fails half way.
    ostrelle_test::expectInFreshProcess([&] {
        // Written before the limit is set. Its 13 bytes would fit under 16 anyway, so the limit
        // strikes the new content alone.
        std::ofstream(services_.appData / "storage.json") << "{\"old\": true}";
        // Going past the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write fails with an error that the command can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 16 bytes, against 1000 bytes of new content. The limit
        // holds for the whole process, and a lowered hard limit cannot be raised again without
        // privileges, so it must not be set in the process that runs the other tests.
        const rlimit small{16, 16};
        OSTRELLE_REQUIRE(setrlimit(RLIMIT_FSIZE, &small) == 0);
        const Answer answer =
            services_.call("fs|write_text_file",
                           {{"path", "storage.json"}, {"baseDir", "AppData"}, {"contents", std::string(1000, 'x')}});
        OSTRELLE_REQUIRE(!answer.resolved);
        // The comparison stops after the path and leaves the reason that follows it open.
        OSTRELLE_REQUIRE(answer.text.starts_with("Failed to write " + (services_.appData / "storage.json").string()));
        // The old text must be complete, not cut or mixed with x. Together with the listing below,
        // this shows that the failed write reached neither the file nor a lasting neighbour.
        OSTRELLE_REQUIRE(fileText(services_.appData / "storage.json") == "{\"old\": true}");
        OSTRELLE_REQUIRE(entriesOf(services_.appData) == std::vector<std::string>{"storage.json"});
        std::filesystem::remove_all(services_.root.path());  // the copy ends without destructors
    });
}

TEST_F(FileServices, PathsOutsideTheScopeAreRefusedAndNothingIsTouched) {
    const std::filesystem::path outside = services_.root.path() / "outside";
    std::filesystem::create_directories(outside);
    // The link lies inside the data folder while its target lies outside, so the path as written
    // looks harmless and only following the link shows where it leads.
    std::filesystem::create_directory_symlink(outside, services_.appData / "escape");
    const std::string lead = "Refused: the path ";
    // Four ways out of the scope: an absolute path elsewhere, a ".." step, a symbolic link, and a
    // sibling whose name begins with the desktop's. The last one would pass a plain text prefix
    // comparison. Note that exists is refused as well, since a true or false would tell the page
    // what lies outside.
    const std::vector<std::tuple<std::string, json, std::string>> cases = {
        {"fs|read_text_file", {{"path", "/etc/passwd"}}, lead + "/etc/passwd is outside the page's file-system scope"},
        {"fs|exists", {{"path", "/etc/passwd"}}, lead + "/etc/passwd is outside the page's file-system scope"},
        {"fs|write_text_file",
         {{"path", "../x"}, {"baseDir", "AppData"}, {"contents", "x"}},
         lead + (services_.appData / ".." / "x").string() + " holds \"..\""},
        {"fs|write_text_file",
         {{"path", "escape/x"}, {"baseDir", "AppData"}, {"contents", "x"}},
         lead + (services_.appData / "escape" / "x").string() + " leads through a symbolic link to " +
             (outside / "x").string() + ", outside the page's file-system scope"},
        {"fs|mkdir",
         {{"path", (services_.desktop.string() + "-evil/x")}, {"recursive", true}},
         lead + services_.desktop.string() + "-evil/x is outside the page's file-system scope"},
    };
    for (const auto& [command, args, error] : cases) EXPECT_EQ(services_.call(command, args), rejected(error)) << args;
    // The error text alone would not show that the refusal came before the file operation, so the
    // disk is checked too: nothing was written through the link and the sibling folder was not
    // made.
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_FALSE(std::filesystem::exists(services_.desktop.string() + "-evil"));
}

TEST_F(FileServices, OnlyWindowMainsOwnPagesReachTheServicesWhileTheProgramsCommandsStayOpen) {
    const json read = {{"path", "storage.json"}, {"baseDir", "AppData"}};
    // The origin is right and only the window is wrong. The file does not exist either, yet the
    // answer is the refusal and not a read error, because the decision comes first.
    EXPECT_EQ(services_.call("fs|read_text_file", read, {"settings", "ostrelle://localhost"}),
              rejected("Refused: fs|read_text_file is not granted to window \"settings\""));
    // The reverse case: the right window with a foreign origin.
    EXPECT_EQ(services_.call("path|join", {{"paths", {"a"}}}, {"main", "https://example.com"}),
              rejected("Refused: path|join is not granted to pages from https://example.com"));
    // Window and origin are both foreign here, and the program's own command still answers.
    EXPECT_EQ(services_.call("get_version", json::object(), {"settings", "https://example.com"}),
              resolved("\"1.1.3\""));
}

TEST_F(FileServices, GrantedOperationsOstrelleDoesNotProvideFailClearlyAndOthersDoNotExist) {
    // A granted key that no group provides is still in the table, with a body that fails.
    EXPECT_EQ(services_.call("path|normalize", {{"path", "a/../b"}}),
              rejected("path|normalize is not provided by Ostrelle on Linux"));
    EXPECT_EQ(services_.call("menu|new", json::object()), rejected("menu|new is not provided by Ostrelle on Linux"));
    // The placeholder is decided like a working operation, so a foreign page gets the refusal and
    // not the "not provided" message.
    EXPECT_EQ(services_.call("menu|new", json::object(), {"main", "https://example.com"}),
              rejected("Refused: menu|new is not granted to pages from https://example.com"));
    // These keys are not granted, so they were never registered: even the main window gets the
    // dispatcher's "not found", not a refusal.
    for (const std::string command :
         {"dialog|message", "dialog|confirm", "dialog|save", "fs|stat", "opener|open_path"}) {
        EXPECT_EQ(services_.call(command, json::object()), rejected("Command " + command + " not found"));
    }
}

TEST(ServiceRegistration, AnOperationThePermissionsDoNotGrantCannotBeAdded) {
    CommandTable table;
    EXPECT_THROW(addServiceCommand(table, "fs|stat", [](const CommandInvocation&) { return nlohmann::ordered_json(); }),
                 std::logic_error);
    // The grant is checked before the table is touched, so the throw leaves no entry behind.
    EXPECT_EQ(table.find("fs|stat"), nullptr);
}

}  // namespace
}  // namespace ostrelle::shell::testing
