/*
 * Reads semantic versions from text and puts them in order. Parsing cuts the text from the back:
 * build metadata at the first "+", then the pre-release at the first "-", and what remains must be
 * three numbers. The helpers work on views into the caller's text, while the returned version
 * holds its own copies. Each refusal quotes the whole text, whichever part was wrong. Ordering
 * depends on parsing having refused leading zeros.
 */
#include "updates/release_version.hpp"

#include <algorithm>
#include <charconv>

namespace ostrelle::shell {
namespace {

// Keeps empty parts, so callers can refuse them: "1..2" gives "1", "" and "2", and an empty text
// gives one empty part. The parts are views and must not outlive the text.
std::vector<std::string_view> splitOnDots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isIdentifierCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

[[noreturn]] void refuse(std::string_view text, std::string_view why) {
    throw ReleaseVersionError("\"" + std::string(text) + "\" is not a semantic version: " + std::string(why));
}

// The digit check comes first because from_chars would stop quietly at the first other character.
// After it, only overflow can fail: 18446744073709551615 is read, 18446744073709551616 is "too
// large".
std::uint64_t readNumber(std::string_view text, std::string_view number, std::string_view what) {
    if (!isDigits(number)) refuse(text, std::string(what) + " is not a number");
    if (number.size() > 1 && number.front() == '0') refuse(text, std::string(what) + " has a leading zero");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) refuse(text, std::string(what) + " is too large");
    return value;
}

// Dot-separated identifiers of letters, digits and "-", none empty.
std::vector<std::string_view> readIdentifiers(std::string_view text, std::string_view identifiers,
                                              std::string_view what) {
    std::vector<std::string_view> parts = splitOnDots(identifiers);
    for (const std::string_view part : parts) {
        if (part.empty()) refuse(text, std::string(what) + " has an empty identifier");
        if (!std::all_of(part.begin(), part.end(), isIdentifierCharacter)) {
            refuse(text, std::string(what) + " may hold only letters, digits, \"-\" and \".\"");
        }
    }
    return parts;
}

// Identifiers of digits only compare as numbers; without leading zeros the longer one is larger.
std::strong_ordering compareIdentifiers(const std::string& left, const std::string& right) {
    const bool leftNumeric = isDigits(left);
    const bool rightNumeric = isDigits(right);
    // Compared as text, so numeric identifiers of any length work without overflow: "9" is less
    // than "10" by length, and "10" is less than "11" by its characters.
    if (leftNumeric && rightNumeric) {
        if (left.size() != right.size()) return left.size() <=> right.size();
        return left.compare(right) <=> 0;
    }
    if (leftNumeric != rightNumeric) return leftNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return left.compare(right) <=> 0;
}

}  // namespace

std::strong_ordering operator<=>(const ReleaseVersion& left, const ReleaseVersion& right) {
    if (const auto order = left.major <=> right.major; order != 0) return order;
    if (const auto order = left.minor <=> right.minor; order != 0) return order;
    if (const auto order = left.patch <=> right.patch; order != 0) return order;
    // A release comes after every pre-release of it.
    if (left.preRelease.empty() != right.preRelease.empty()) {
        return left.preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    // With the shared identifiers equal, the count decides: alpha against alpha.1 shares one, then
    // 1 < 2 puts alpha first.
    const std::size_t shared = std::min(left.preRelease.size(), right.preRelease.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (const auto order = compareIdentifiers(left.preRelease[i], right.preRelease[i]); order != 0) return order;
    }
    return left.preRelease.size() <=> right.preRelease.size();
}

ReleaseVersion parseReleaseVersion(std::string_view text) {
    ReleaseVersion version;
    std::string_view rest = text;
    // Must be cut before the "-" is looked for, since build metadata may hold one: 1.0.0+a-b has
    // no pre-release.
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        // Called only for its checks; the build stays one string because ordering ignores it.
        // Leading zeros are allowed here, as in 1.0.0+007.
        readIdentifiers(text, rest.substr(plus + 1), "the build metadata");
        version.build = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
    }
    // Only the first "-" separates; later ones belong to the identifiers, so 1.0.0-rc-1 has the
    // single identifier "rc-1".
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        for (const std::string_view identifier : readIdentifiers(text, rest.substr(dash + 1), "the pre-release")) {
            // compareIdentifiers takes the longer number as the larger, which holds only without
            // leading zeros: "01" would otherwise come after "9".
            if (isDigits(identifier) && identifier.size() > 1 && identifier.front() == '0') {
                refuse(text, "a numeric pre-release identifier has a leading zero");
            }
            version.preRelease.emplace_back(identifier);
        }
        rest = rest.substr(0, dash);
    }
    const std::vector<std::string_view> numbers = splitOnDots(rest);
    if (numbers.size() != 3) refuse(text, "expected MAJOR.MINOR.PATCH");
    version.major = readNumber(text, numbers[0], "the major version");
    version.minor = readNumber(text, numbers[1], "the minor version");
    version.patch = readNumber(text, numbers[2], "the patch version");
    return version;
}

}  // namespace ostrelle::shell
