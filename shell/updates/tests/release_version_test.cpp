// Semantic versions of releases: what reads, what is refused and why, and the ordering a check
// relies on (pre-releases, numeric against alphanumeric identifiers, build metadata ignored).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updates/release_version.hpp"

namespace ostrelle::shell {
namespace {

// Parses version texts and checks the parts, the refusal texts and the ordering. The first test
// pins how a text is split, the second which rule each bad text breaks, and the last two compare
// parsed versions with the operators an update check needs. Parsing and comparing are tested
// together from the third test on, so a parsing fault can show up there as a wrong order.
TEST(ReleaseVersion, ReadsEveryPart) {
    // The first hyphen starts the pre-release and the plus sign the build metadata, so the hyphen
    // in "x-y" stays inside its identifier. The patch number is 2^64 - 1, the largest that fits,
    // and "007" may keep its zeros because it belongs to the build metadata.
    const ReleaseVersion version = parseReleaseVersion("10.0.18446744073709551615-rc.1.x-y+build.007");
    EXPECT_EQ(version.major, 10u);
    EXPECT_EQ(version.minor, 0u);
    EXPECT_EQ(version.patch, 18446744073709551615u);
    EXPECT_EQ(version.preRelease, (std::vector<std::string>{"rc", "1", "x-y"}));
    EXPECT_EQ(version.build, "build.007");

    const ReleaseVersion plain = parseReleaseVersion("1.1.3");
    EXPECT_TRUE(plain.preRelease.empty());
    EXPECT_EQ(plain.build, "");
}

TEST(ReleaseVersion, RefusesWhatIsNotASemanticVersion) {
    struct Case {
        const char* text;
        const char* why;
    };
    // In "1.-2.3" the hyphen ends the numbers, which leaves "1." before it: the text is refused
    // for its shape, not for a negative number. 18446744073709551616 is one more than 64 bits hold
    // and must be refused, not wrapped to 0.
    const std::vector<Case> cases = {
        {"", "expected MAJOR.MINOR.PATCH"},
        {"1.2", "expected MAJOR.MINOR.PATCH"},
        {"1.2.3.4", "expected MAJOR.MINOR.PATCH"},
        {"v1.2.3", "the major version is not a number"},
        {" 1.2.3", "the major version is not a number"},
        {"1.2.3 ", "the patch version is not a number"},
        {"1..3", "the minor version is not a number"},
        {"1.-2.3", "expected MAJOR.MINOR.PATCH"},
        {"01.2.3", "the major version has a leading zero"},
        {"1.2.18446744073709551616", "the patch version is too large"},
        {"1.2.3-", "the pre-release has an empty identifier"},
        {"1.2.3-rc..1", "the pre-release has an empty identifier"},
        {"1.2.3-rc.01", "a numeric pre-release identifier has a leading zero"},
        {"1.2.3-rc_1", "the pre-release may hold only letters, digits, \"-\" and \".\""},
        {"1.2.3+", "the build metadata has an empty identifier"},
        {"1.2.3+a+b", "the build metadata may hold only letters, digits, \"-\" and \".\""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        try {
            parseReleaseVersion(row.text);
            ADD_FAILURE() << "read as a version";
        } catch (const ReleaseVersionError& error) {
            EXPECT_EQ(error.what(), "\"" + std::string(row.text) + "\" is not a semantic version: " + row.why);
        }
    }
}

TEST(ReleaseVersion, OrdersAsSemanticVersioningDoes) {
    // Each one is lower than the next.
    const std::vector<const char*> ascending = {
        "0.9.99",
        "1.0.0-0",
        "1.0.0-2",
        "1.0.0-10",
        "1.0.0-99999999999999999999",  // numeric identifiers beyond 64 bits still compare by value
        "1.0.0-100000000000000000000",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.0.1",
        "1.1.3-rc.1",
        "1.1.3",
        "1.1.10",
        "1.2.0",
        "2.0.0",
        "10.0.0",
        "18446744073709551615.0.0",
    };
    // Compares neighbours only, in both directions, so a new entry must go exactly where it
    // belongs in the list.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        const ReleaseVersion lower = parseReleaseVersion(ascending[i]);
        const ReleaseVersion higher = parseReleaseVersion(ascending[i + 1]);
        EXPECT_LT(lower, higher);
        EXPECT_GT(higher, lower);
        EXPECT_NE(lower, higher);
    }
}

TEST(ReleaseVersion, BuildMetadataDoesNotCount) {
    EXPECT_EQ(parseReleaseVersion("1.1.3+linux.1"), parseReleaseVersion("1.1.3"));
    EXPECT_EQ(parseReleaseVersion("1.1.3-rc.1+a"), parseReleaseVersion("1.1.3-rc.1+b"));
    // By text "zzz" comes after "aaa", so this fails if the build metadata has a say before the
    // pre-release does.
    EXPECT_LT(parseReleaseVersion("1.1.3-rc.1+zzz"), parseReleaseVersion("1.1.3+aaa"));
}

}  // namespace
}  // namespace ostrelle::shell
