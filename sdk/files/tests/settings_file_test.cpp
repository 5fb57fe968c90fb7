/*
 * Checks the replacement of a settings file against real files, links and folders, and the nesting
 * bound of the JSON parser. The replacement tests compare content, permission bits and links
 * afterwards, and look for temporary files left behind. Since a new file's permissions depend on
 * the process umask, tests that check them set it first through a guard object that restores it.
 */
#include "files/settings_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ostrelle_test/file_modes.hpp"
#include "ostrelle_test/file_text.hpp"
#include "ostrelle_test/temp_dir.hpp"

using namespace ostrelle;
namespace fs = std::filesystem;

namespace {

using ostrelle_test::readFile;

using ostrelle_test::modeOf;
using ostrelle_test::writeFileWithMode;
const auto kLeftovers = ostrelle_test::temporaryLeftovers;

// Sets the process umask for the lifetime of the object.
class Umask {
public:
    // umask returns the old mask as it sets the new one, so a single call both applies the mask
    // and saves what the destructor puts back.
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    // A copy would restore the mask a second time, possibly after another guard had changed it.
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

class SettingsFile : public ::testing::Test {
protected:
    ostrelle_test::TempDir dir_{true};
};

TEST_F(SettingsFile, ANewFileGetsWhatAnOrdinaryCreateWouldGive) {
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{002}}) {
        SCOPED_TRACE(mask);
        const Umask umask(mask);
        // Each pass needs a missing file; otherwise the file from the pass before would hand on
        // its own mode, such as 0644 from mask 022.
        fs::remove("new.json");
        ASSERT_TRUE(replaceFileContent("new.json", "{}"));
        EXPECT_EQ(readFile("new.json"), "{}");
        // For example, mask 027 gives 0640. Mask 077 gives 0600, which is also what mkstemp
        // creates, so the other masks are the ones that show the mode being set.
        EXPECT_EQ(modeOf("new.json"), fs::perms(0666 & ~mask));
    }
}

TEST_F(SettingsFile, ReplacesTheFileALinkLeadsToAndKeepsTheLink) {
    const struct {
        const char* name;
        // Links made in order, each with the text it holds; "@" stands for the test folder's absolute path.
        std::vector<std::pair<std::string, std::string>> links;
        const char* file;  // where the links lead
        bool fileExists;
    } cases[] = {
        {"absolute link to another folder", {{"storage.json", "@/data/settings.json"}}, "data/settings.json", true},
        // Resolved against the link's folder, not the working directory.
        {"relative link", {{"conf/storage.json", "../data/settings.json"}}, "data/settings.json", true},
        {"chain of two links",
         {{"storage.json", "conf/next.json"}, {"conf/next.json", "../data/settings.json"}},
         "data/settings.json",
         true},
        {"dangling link", {{"storage.json", "data/new.json"}}, "data/new.json", false},
    };
    const Umask umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ostrelle_test::TempDir root;
        fs::create_directories(root / "data");
        fs::create_directories(root / "conf");
        // 0640 differs from the 0644 that umask 022 gives a new file, so a kept mode can be told
        // from a fresh one.
        if (c.fileExists) writeFileWithMode(root / c.file, "old", fs::perms(0640));
        auto links = c.links;
        for (auto& [link, text] : links) {
            // Drops the "@" and keeps the rest, so "@/data/settings.json" becomes the root path
            // followed by "/data/settings.json".
            if (text.front() == '@') text = root.path().string() + text.substr(1);
            fs::create_symlink(text, root / link);
        }

        // Only the first link is passed in; in the chain case the second one has to be found by
        // following it.
        ASSERT_TRUE(replaceFileContent((root / links.front().first).string(), "new"));

        for (const auto& [link, text] : links) {
            std::error_code notALink;
            // Had a link been replaced by a regular file, read_symlink would report an error and
            // return an empty path, which doesn't equal the text.
            EXPECT_EQ(fs::read_symlink(root / link, notALink), text) << link;
        }
        EXPECT_EQ(readFile(root / c.file), "new");
        EXPECT_EQ(modeOf(root / c.file), c.fileExists ? fs::perms(0640) : fs::perms(0644));
        EXPECT_THAT(kLeftovers(root.path()), ::testing::IsEmpty());
    }
}

// The cases fail at different steps: loops while following links, the missing folder when the
// temporary file is created, and the folder in the way only at the rename. In that last case the
// temporary file is already written and has to be removed.
TEST_F(SettingsFile, FailsWithoutLeavingATemporaryFile) {
    const struct {
        const char* name;
        void (*arrange)();
    } cases[] = {
        {"link to itself", [] { fs::create_symlink("storage.json", "storage.json"); }},
        {"two links in a loop",
         [] {
             fs::create_symlink("other.json", "storage.json");
             fs::create_symlink("storage.json", "other.json");
         }},
        {"link to a missing folder", [] { fs::create_symlink("missing/settings.json", "storage.json"); }},
        {"folder in the way",
         [] {
             fs::create_directory("storage.json");
             std::ofstream("storage.json/inside") << "x";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ostrelle_test::TempDir scratch(true);
        c.arrange();
        std::error_code error;
        EXPECT_FALSE(replaceFileContent("storage.json", "new", error));
        EXPECT_TRUE(error) << "a failure says why";
        EXPECT_THAT(kLeftovers("."), ::testing::IsEmpty());
    }
}

// A file nested just within the bound parses; one level more, or far more, is a parse error and not a
// crash (writing it back would recurse as deep).
TEST(SettingsJson, NestingDeeperThanTheBoundIsAParseError) {
    // nested(2) gives "[[]]". The outermost bracket is at depth 0, so the 64th opens at depth 63
    // and passes, while the 65th opens at depth 64 and is refused.
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_NO_THROW(parseSettingsJson(nested(64)));
    for (const std::size_t levels : {std::size_t{65}, std::size_t{100'000}}) {
        SCOPED_TRACE(levels);
        EXPECT_THROW(parseSettingsJson(nested(levels)), nlohmann::json::parse_error);
        // The stream overload is a separate function and needs the bound too.
        std::istringstream stream(nested(levels));
        EXPECT_THROW(parseSettingsJson(stream), nlohmann::json::parse_error);
    }
}

}  // namespace
