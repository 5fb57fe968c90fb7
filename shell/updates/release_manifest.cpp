/*
 * Turns the manifest's JSON text into a ReleaseManifest, or refuses it at the first problem. Small
 * helpers fetch a member, check its type and name its path in the message; readReleaseManifest()
 * applies them to the version, the optional texts and then the platforms. JSON and version errors
 * are rethrown as ReleaseManifestError, so callers have one type to catch.
 */
#include "updates/release_manifest.hpp"

#include <regex>

#include <nlohmann/json.hpp>

namespace ostrelle::shell {
namespace {

using nlohmann::json;

[[noreturn]] void refuse(const std::string& why) { throw ReleaseManifestError("Invalid release manifest: " + why); }

std::string inQuotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

// `key` is what is looked up, while `path` is the full name for the message, such as
// "platforms.linux-x86_64.url". The result refers into `object` and lives no longer than it.
const json& requiredMember(const json& object, std::string_view path, std::string_view key) {
    const auto member = object.find(key);
    if (member == object.end()) refuse(inQuotes(path) + " is missing");
    return *member;
}

const json& requiredObject(const json& object, std::string_view path, std::string_view key) {
    const json& member = requiredMember(object, path, key);
    if (!member.is_object()) refuse(inQuotes(path) + " must be an object, not " + member.type_name());
    return member;
}

std::string stringValue(const json& value, std::string_view path) {
    if (!value.is_string()) refuse(inQuotes(path) + " must be a string, not " + value.type_name());
    return value.get<std::string>();
}

std::string requiredString(const json& object, std::string_view path, std::string_view key) {
    return stringValue(requiredMember(object, path, key), path);
}

// Absent gives an empty string, but a member that is present must be a string: "notes": null is
// refused.
std::string optionalString(const json& object, std::string_view key) {
    const auto member = object.find(key);
    return member == object.end() ? std::string() : stringValue(*member, key);
}

bool isDateTime(const std::string& text) {
    // The longest form, with nanoseconds and an offset, has 35 characters; the bound also keeps the
    // regex's backtracking shallow.
    if (text.size() > 64) return false;
    // Compiled once, on first use. It checks the form and the range of the fields: hour 24 fails,
    // while second 60 passes as a leap second.
    static const std::regex kRfc3339(R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01]))"        // date
                                     R"([Tt ]([01]\d|2[0-3]):[0-5]\d:([0-5]\d|60)(\.\d+)?)"  // time
                                     R"(([Zz]|[+-]([01]\d|2[0-3]):[0-5]\d))");               // offset
    return std::regex_match(text, kRfc3339);
}

PlatformRelease readPlatform(const json& entry, const std::string& path) {
    if (!entry.is_object()) refuse(inQuotes(path) + " must be an object, not " + entry.type_name());
    PlatformRelease release{requiredString(entry, path + ".url", "url"),
                            requiredString(entry, path + ".signature", "signature")};
    if (!release.url.starts_with("https://")) refuse(inQuotes(path + ".url") + " must be an https:// address");
    if (release.signature.empty()) refuse(inQuotes(path + ".signature") + " is empty");
    return release;
}

}  // namespace

ReleaseManifest readReleaseManifest(std::string_view text) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& error) {  // a syntax error, or a number beyond a double such as 1e400
        refuse(std::string("not JSON: ") + error.what());
    }
    if (!root.is_object()) refuse(std::string("the manifest must be an object, not ") + root.type_name());

    ReleaseManifest manifest;
    manifest.versionText = requiredString(root, "version", "version");
    try {
        manifest.version = parseReleaseVersion(manifest.versionText);
    } catch (const ReleaseVersionError& error) {
        refuse(std::string("\"version\": ") + error.what());
    }
    manifest.notes = optionalString(root, "notes");
    manifest.pubDate = optionalString(root, "pub_date");
    // An empty "pub_date" counts as left out and skips the format check.
    if (!manifest.pubDate.empty() && !isDateTime(manifest.pubDate)) {
        refuse("\"pub_date\" " + inQuotes(manifest.pubDate) + " is not an RFC 3339 date and time");
    }
    // Entries for other platforms are read just as strictly, so one bad entry refuses the whole
    // manifest.
    for (const auto& [name, entry] : requiredObject(root, "platforms", "platforms").items()) {
        manifest.platforms.emplace(name, readPlatform(entry, "platforms." + name));
    }
    // thisPlatform() dereferences its lookup without a check and relies on this test.
    if (!manifest.platforms.contains(kReleasePlatform)) {
        refuse("\"platforms\" has no entry for " + inQuotes(kReleasePlatform));
    }
    return manifest;
}

}  // namespace ostrelle::shell
