#include "logging/storage_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ostrelle_test/file_modes.hpp"
#include "ostrelle_test/file_text.hpp"
#include "ostrelle_test/temp_dir.hpp"

using namespace ostrelle;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using ostrelle_test::readFile;

using ostrelle_test::modeOf;
using ostrelle_test::writeFileWithMode;
const auto kLeftovers = ostrelle_test::temporaryLeftovers;

class StorageFile : public ::testing::Test {
protected:
    ostrelle_test::TempDir dir_{true};
};

TEST_F(StorageFile, StoringTheLevelKeepsTheFileMode) {
    for (const auto mode : {fs::perms(0644), fs::perms(0640), fs::perms(0604), fs::perms(0750)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        writeFileWithMode("storage.json", R"({"theme":"dark"})", mode);
        storeLogLevel("DEBUG");
        EXPECT_THAT(readFile("storage.json"), HasSubstr(R"("logLevel": "DEBUG")"));
        EXPECT_THAT(readFile("storage.json"), HasSubstr(R"("theme": "dark")"));
        EXPECT_EQ(modeOf("storage.json"), mode);
    }
    EXPECT_THAT(kLeftovers(dir_.path()), ::testing::IsEmpty());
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
