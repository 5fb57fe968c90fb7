// The page's permissions: which operations, from which window and origin, on which paths and links.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/command_error.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "services/link_scope.hpp"
#include "services/operation_access.hpp"
#include "services/path_scope.hpp"
#include "services/permission_table.hpp"

namespace ostrelle::shell {
namespace {

// The caller that is granted access. The cases below change its window or its origin, one at a
// time, so each refusal has a single cause.
const Caller kPage{"main", "ostrelle://localhost"};

TEST(PermissionTable, Holds114OperationsOf14ServicesEachGrantedToTheMainWindowsLocalPages) {
    // Sets, so a repeated key or service counts once: the sizes checked below are numbers of
    // distinct names.
    std::set<std::string_view> keys;
    std::set<std::string_view> services;
    for (const AllowedOperation& operation : allowedOperations()) {
        keys.insert(operation.key);
        // The service is the part of the key before the bar: "fs|exists" counts as "fs".
        services.insert(operation.key.substr(0, operation.key.find('|')));
        EXPECT_EQ(operation.grant.windowPattern, "main") << operation.key;
        EXPECT_EQ(operation.grant.origin, GrantedOrigin::Local) << operation.key;
    }
    EXPECT_EQ(keys.size(), 114u) << "every key once";
    EXPECT_EQ(services.size(), 14u);
}

// One question and its expected answer; an empty refusal means that the operation is granted.
struct OperationCase {
    std::string key;
    Caller caller;
    std::optional<std::string> refusal;
};

TEST(OperationAccess, GrantsOnlyGrantedKeysToWindowMainOnTheAppsOwnOrigin) {
    // Granted keys come first, then keys the permissions lack, then a granted key from the wrong
    // caller. Window and origin must match exactly: "main2" is not covered by "main", and the
    // app's own origin with a port added is another origin. An empty origin is refused too, and
    // the message calls it unknown.
    const std::vector<OperationCase> cases = {
        {"fs|write_text_file", kPage, std::nullopt},
        {"path|resolve_directory", kPage, std::nullopt},
        {"dialog|open", kPage, std::nullopt},
        {"process|restart", kPage, std::nullopt},
        {"dialog|message", kPage, "Refused: the page's permissions do not grant dialog|message"},
        {"dialog|save", kPage, "Refused: the page's permissions do not grant dialog|save"},
        {"fs|stat", kPage, "Refused: the page's permissions do not grant fs|stat"},
        {"opener|open_path", kPage, "Refused: the page's permissions do not grant opener|open_path"},
        {"window|set_title", kPage, "Refused: the page's permissions do not grant window|set_title"},
        {"get_devices", kPage, "Refused: the page's permissions do not grant get_devices"},
        {"fs|write_text_file",
         {"settings", kPage.origin},
         "Refused: fs|write_text_file is not granted to window \"settings\""},
        {"fs|write_text_file",
         {"main2", kPage.origin},
         "Refused: fs|write_text_file is not granted to window \"main2\""},
        {"fs|write_text_file",
         {"main", "https://ostrelle.example"},
         "Refused: fs|write_text_file is not granted to pages from https://ostrelle.example"},
        {"fs|write_text_file",
         {"main", "ostrelle://localhost:8080"},
         "Refused: fs|write_text_file is not granted to pages from ostrelle://localhost:8080"},
        {"fs|write_text_file",
         {"main", ""},
         "Refused: fs|write_text_file is not granted to pages from an unknown origin"},
    };
    for (const OperationCase& c : cases) {
        EXPECT_EQ(operationRefusal(c.key, c.caller), c.refusal)
            << c.key << " from " << c.caller.viewId << " " << c.caller.origin;
    }
}

// Scratch folders: the data folder, the desktop and a folder outside both, with links between them.
class PathScopeTest : public ::testing::Test {
protected:
    // Lays out the links the tests follow. "escape" leads to a folder outside, "dangling" to an
    // outside file that does not exist, "data" from the desktop into the data folder, so from one
    // allowed folder into the other, and "loop" to itself. "Desktop-evil" shares the beginning of
    // its name with the desktop but is not below it. The folders must be made first, since the
    // links are placed in them.
    void SetUp() override {
        for (const auto& folder : {appData_, desktop_, outside_}) std::filesystem::create_directories(folder);
        std::filesystem::create_directory_symlink(outside_, appData_ / "escape");
        std::filesystem::create_symlink(outside_ / "new.txt", appData_ / "dangling");
        std::filesystem::create_directory_symlink(appData_, desktop_ / "data");
        std::filesystem::create_symlink(appData_ / "loop", appData_ / "loop");
        std::filesystem::create_directories(root_.path() / "Desktop-evil");
    }

    // Builds a new PathScope for each call, so a test may replace a folder first and the scope is
    // still made from the folders as they are then.
    std::filesystem::path admit(const std::filesystem::path& path) const {
        return PathScope(fileSystemScope(), {appData_, desktop_}).admit(path);
    }
    // Turns both outcomes into text. A path that is admitted by mistake then fails the comparison
    // with the place it led to, not just with a missing exception.
    std::string refusalOf(const std::filesystem::path& path) const {
        try {
            return "admitted " + admit(path).string();
        } catch (const CommandError& error) {
            return error.what();
        }
    }

    // Must stay the first member: the folders below are computed from it, in the order of
    // declaration.
    ostrelle_test::TempDir root_;
    std::filesystem::path appData_ = root_.path() / "data" / "com.ostrelle";
    std::filesystem::path desktop_ = root_.path() / "Desktop";
    std::filesystem::path outside_ = root_.path() / "outside";
};

TEST_F(PathScopeTest, AdmitsBothFoldersTheirEntriesAndEverythingBelowThemAsTheyReallyAre) {
    // Each pair is the path asked for and the path admitted. Most of these files do not exist, and
    // they must be admitted all the same, or a first write could never create them. A "." step is
    // dropped from the result.
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>> cases = {
        {appData_, appData_},
        {appData_ / "storage.json", appData_ / "storage.json"},
        {appData_ / "a" / "b" / "c.json", appData_ / "a" / "b" / "c.json"},
        {appData_ / "." / "storage.json", appData_ / "storage.json"},
        {desktop_, desktop_},
        {desktop_ / "Ostrelle" / "Recordings", desktop_ / "Ostrelle" / "Recordings"},
        // A link on the desktop to the data folder: admitted as the data folder's file.
        {desktop_ / "data" / "storage.json", appData_ / "storage.json"},
    };
    for (const auto& [path, real] : cases) EXPECT_EQ(admit(path), real) << path;
}

TEST_F(PathScopeTest, RefusesPathsOutsideParentStepsAndLinksThatLeadOut) {
    const std::string lead = "Refused: the path ";
    // The parent of the data folder is outside although it contains an allowed folder. A ".." is
    // refused even where the path would stay inside, as in a/../b. The dangling link is followed
    // although its target is missing, because a write through it would create the file outside.
    // The loop has no real target to compare, so it fails with a message of its own.
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {"/etc/passwd", lead + "/etc/passwd is outside the page's file-system scope"},
        {root_.path() / "data", lead + (root_.path() / "data").string() + " is outside the page's file-system scope"},
        {root_.path() / "Desktop-evil" / "x",
         lead + (root_.path() / "Desktop-evil" / "x").string() + " is outside the page's file-system scope"},
        {appData_ / ".." / "x", lead + (appData_ / ".." / "x").string() + " holds \"..\""},
        {appData_ / "a" / ".." / "b", lead + (appData_ / "a" / ".." / "b").string() + " holds \"..\""},
        {appData_ / "escape" / "secret", lead + (appData_ / "escape" / "secret").string() +
                                             " leads through a symbolic link to " + (outside_ / "secret").string() +
                                             ", outside the page's file-system scope"},
        {appData_ / "dangling", lead + (appData_ / "dangling").string() + " leads through a symbolic link to " +
                                    (outside_ / "new.txt").string() + ", outside the page's file-system scope"},
        {appData_ / "loop" / "x", "Too many symbolic links in " + (appData_ / "loop" / "x").string()},
    };
    for (const auto& [path, refusal] : cases) EXPECT_EQ(refusalOf(path), refusal) << path;
}

TEST_F(PathScopeTest, FoldersReachedThroughLinksAreComparedAsTheyReallyAre) {
    // The desktop as the user sees it is a link to a folder elsewhere.
    const std::filesystem::path realDesktop = root_.path() / "real-desktop";
    std::filesystem::create_directories(realDesktop);
    // The folder has to go before a link can take its name. It holds the "data" link, but
    // remove_all removes links without following them, so the data folder stays.
    std::filesystem::remove_all(desktop_);
    std::filesystem::create_directory_symlink(realDesktop, desktop_);
    // Both spellings, through the link and direct, must give the same real path. If the scope kept
    // the desktop as a link, neither would lie below it once resolved.
    EXPECT_EQ(admit(desktop_ / "Ostrelle"), realDesktop / "Ostrelle");
    EXPECT_EQ(admit(realDesktop / "Ostrelle"), realDesktop / "Ostrelle");
    // The prefix trap again, this time against the resolved name: "real-desktop-2" begins with
    // "real-desktop" but is a different folder.
    EXPECT_EQ(
        refusalOf(root_.path() / "real-desktop-2"),
        "Refused: the path " + (root_.path() / "real-desktop-2").string() + " is outside the page's file-system scope");
}

TEST(LinkScope, OpensWebMailAndPhoneLinksOnly) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://example.com/help?x=1#top", std::nullopt},
        {"http://example.com", std::nullopt},
        {"HTTPS://EXAMPLE.COM", std::nullopt},
        {"mailto:support@example.com", std::nullopt},
        {"tel:+4930123456", std::nullopt},
        {"file:///etc/passwd", "Refused: the link \"file:///etc/passwd\" is outside the opener's scope"},
        {"javascript:alert(1)", "Refused: the link \"javascript:alert(1)\" is outside the opener's scope"},
        {"ftp://example.com", "Refused: the link \"ftp://example.com\" is outside the opener's scope"},
        {"/usr/bin/xterm", "Refused: the link \"/usr/bin/xterm\" is outside the opener's scope"},
        {"", "Refused: the link \"\" is outside the opener's scope"},
        {"https://exa mple.com", "Refused: the link \"https://exa mple.com\" is not a valid URI"},
        {"https://example.com/\n--option", "Refused: the link \"https://example.com/\n--option\" is not a valid URI"},
    };
    for (const auto& [link, refusal] : cases) EXPECT_EQ(linkRefusal(openerScope(), link), refusal) << link;
}

}  // namespace
}  // namespace ostrelle::shell
