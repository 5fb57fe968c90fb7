#include "logging/storage_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ostrelle_test/file_text.hpp"
#include "ostrelle_test/temp_dir.hpp"

using namespace ostrelle;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using ostrelle_test::readFile;

void writeFile(const fs::path& name, const std::string& content, fs::perms mode) {
    std::ofstream(name) << content;
    fs::permissions(name, mode);
}

fs::perms modeOf(const fs::path& name) { return fs::status(name).permissions(); }

// Temporary files left anywhere below the folder.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) found.push_back(name);
    }
    return found;
}

// Sets the process umask for the lifetime of the object.
class Umask {
public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

class StorageFile : public ::testing::Test {
protected:
    ostrelle_test::TempDir dir{true};
};

TEST_F(StorageFile, StoringTheLevelKeepsTheFileMode) {
    for (const auto mode : {fs::perms(0644), fs::perms(0640), fs::perms(0604), fs::perms(0750)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        writeFile("storage.json", R"({"theme":"dark"})", mode);
        storeLogLevel("DEBUG");
        EXPECT_THAT(readFile("storage.json"), HasSubstr(R"("logLevel": "DEBUG")"));
        EXPECT_THAT(readFile("storage.json"), HasSubstr(R"("theme": "dark")"));
        EXPECT_EQ(modeOf("storage.json"), mode);
    }
    EXPECT_THAT(leftovers(dir.path()), ::testing::IsEmpty());
}

TEST_F(StorageFile, ANewFileGetsWhatAnOrdinaryCreateWouldGive) {
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{002}}) {
        SCOPED_TRACE(mask);
        const Umask umask(mask);
        fs::remove("new.json");
        ASSERT_TRUE(replaceFileContent("new.json", "{}"));
        EXPECT_EQ(readFile("new.json"), "{}");
        EXPECT_EQ(modeOf("new.json"), fs::perms(0666 & ~mask));
    }
}

TEST_F(StorageFile, ReplacesTheFileALinkLeadsToAndKeepsTheLink) {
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
        if (c.fileExists) writeFile(root / c.file, "old", fs::perms(0640));
        auto links = c.links;
        for (auto& [link, text] : links) {
            if (text.front() == '@') text = root.path().string() + text.substr(1);
            fs::create_symlink(text, root / link);
        }

        ASSERT_TRUE(replaceFileContent((root / links.front().first).string(), "new"));

        for (const auto& [link, text] : links) {
            std::error_code notALink;
            EXPECT_EQ(fs::read_symlink(root / link, notALink), text) << link;
        }
        EXPECT_EQ(readFile(root / c.file), "new");
        EXPECT_EQ(modeOf(root / c.file), c.fileExists ? fs::perms(0640) : fs::perms(0644));
        EXPECT_THAT(leftovers(root.path()), ::testing::IsEmpty());
    }
}

TEST_F(StorageFile, FailsWithoutLeavingATemporaryFile) {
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
        EXPECT_FALSE(replaceFileContent("storage.json", "new"));
        EXPECT_THAT(leftovers("."), ::testing::IsEmpty());
    }
}

}  // namespace

namespace {

// An object holding a level and, in another member, arrays nested `levels` deep.
std::string nestedSettings(std::size_t levels) {
    return R"({"config":{"logLevel":"DEBUG"},"deep":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

}  // namespace

// Nesting far beyond what a settings file holds is refused as unparsable: the level is not read, the
// file is not rewritten (it would be written back as deep as it is, each line indented by its depth).
TEST_F(StorageFile, DeeplyNestedFilesAreRefusedAsUnparsable) {
    for (const std::size_t levels : {std::size_t{75'000}, std::size_t{10'000}, std::size_t{64}}) {
        SCOPED_TRACE(levels);
        const std::string text = nestedSettings(levels);
        std::ofstream("storage.json") << text;
        testing::internal::CaptureStderr();
        EXPECT_EQ(readStoredLogLevel(), std::nullopt);
        EXPECT_THAT(testing::internal::GetCapturedStderr(),
                    HasSubstr("Failed to parse storage JSON: [json.exception.parse_error.101] parse error: nesting "
                              "deeper than 64 levels"));
        storeLogLevel("TRACE");
        EXPECT_EQ(readFile("storage.json"), text);
    }
    // Nesting within the limit is an ordinary settings file.
    std::ofstream("storage.json") << nestedSettings(63);
    EXPECT_EQ(readStoredLogLevel(), "DEBUG");
    storeLogLevel("TRACE");
    EXPECT_EQ(readStoredLogLevel(), "TRACE");
}
