// The recording file's name from a session name: white-space runs, separators, hidden names and
// very long names, each row a name a user could type.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "device_api/recording_file_path.hpp"

namespace ostrelle {
namespace {

using ::testing::MatchesRegex;

struct NameCase {
    std::string sessionName;
    std::string expectedStem;  // what stands between "folder/" and "_<16 hex digits>.csv"
};

TEST(RecordingFilePath, SessionNamesBecomeVisibleFileNamesInsideTheFolder) {
    const NameCase cases[] = {
        {"  my   session\t1 ", "_my_session_1_"},
        {"a\nb\rc\vd\fe", "a_b_c_d_e"},
        {"../../escape\x01/name", "_.._.._escape__name"},
        {"..", "_.."},
        {"../x trial", "_.._x_trial"},
        {".hidden", "_.hidden"},
        {" .after blank", "_.after_blank"},
        {"back\\slash\x7F", "back_slash_"},
        {"", ""},
        {std::string(30000, ' ') + "x" + std::string(30000, '\t'), "_x_"},
        {"Ünïcode séance", "Ünïcode_séance"},
    };
    for (const auto& c : cases) {
        const std::string path = recordingFilePath("C:\\Data", c.sessionName);
        const std::string prefix = "C:\\Data/" + c.expectedStem + "_";
        ASSERT_EQ(path.rfind(prefix, 0), 0u) << path.substr(0, 80);
        EXPECT_THAT(path.substr(prefix.size()), MatchesRegex("[0-9a-f]{16}\\.csv")) << path.substr(0, 80);
    }
}

TEST(RecordingFilePath, EveryRecordingGetsItsOwnName) {
    EXPECT_NE(recordingFilePath("f", "same"), recordingFilePath("f", "same"));
}

}  // namespace
}  // namespace ostrelle
