#pragma once
// Release versions as semantic versions 2.0.0: MAJOR.MINOR.PATCH, an optional pre-release after "-" and
// optional build metadata after "+". Ordering follows the semantic-versioning rules: the numbers in
// turn, then a pre-release before the release it leads to (1.2.0-rc.1 < 1.2.0), pre-release
// identifiers one by one (numeric ones by value and before alphanumeric ones, alphanumeric ones in
// ASCII order, fewer identifiers first when all before are equal); build metadata never counts.
#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle::shell {

struct ReleaseVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> preRelease;  // its identifiers; empty for a release
    std::string build;                    // the text after "+"; empty when there is none

    friend std::strong_ordering operator<=>(const ReleaseVersion& left, const ReleaseVersion& right);
    friend bool operator==(const ReleaseVersion& left, const ReleaseVersion& right) { return (left <=> right) == 0; }
};

class ReleaseVersionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The version the text names, exactly as written: no leading "v", no blanks, no leading zeros in a
// number. Throws ReleaseVersionError saying what is wrong.
ReleaseVersion parseReleaseVersion(std::string_view text);

}  // namespace ostrelle::shell
