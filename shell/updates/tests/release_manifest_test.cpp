// Reading the release manifest: a full manifest keeps every platform's package and signature, the
// optional members may be left out, and every malformed manifest is refused with a text that names
// what is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "updates/release_manifest.hpp"

namespace ostrelle::shell {
namespace {

using nlohmann::json;

// Reads release manifests from text and checks either the fields that come back or the error that
// is thrown. Each test starts from the same good manifest, built anew on every call, so a change
// made for one case can't leak into the next. The tests edit that JSON value, turn it back into
// text with dump() and hand the text to readReleaseManifest. The refusals run as a table whose
// rows either differ from the good manifest in one place or aren't a manifest at all.
json goodManifest() {
    return json::parse(R"({
        "version": "1.2.0-rc.1+linux",
        "notes": "Faster start-up.\nFixes.",
        "pub_date": "2025-01-31T12:00:00.123+01:00",
        "platforms": {
            "linux-x86_64": {"url": "https://updates.invalid/ostrelle-1.2.0", "signature": "dW50cnVzdGVk"},
            "windows-x86_64": {"url": "https://updates.invalid/ostrelle-1.2.0.msi", "signature": "c2ln", "extra": 1}
        },
        "channel": "stable"
    })");
}

TEST(ReleaseManifest, KeepsEveryPlatformsPackageAndSignature) {
    // The sample also holds "channel" and, in the Windows entry, "extra". No field below stands
    // for them: members the reader doesn't know have to be passed over, not refused.
    const ReleaseManifest manifest = readReleaseManifest(goodManifest().dump());

    EXPECT_EQ(manifest.versionText, "1.2.0-rc.1+linux");
    // The expected version leaves out "+linux" and still compares equal, because build metadata
    // doesn't count in comparisons. The full text survives only in versionText.
    EXPECT_EQ(manifest.version, parseReleaseVersion("1.2.0-rc.1"));
    EXPECT_EQ(manifest.notes, "Faster start-up.\nFixes.");
    EXPECT_EQ(manifest.pubDate, "2025-01-31T12:00:00.123+01:00");
    // A wrong count ends the test here, before the lookups by platform name below.
    ASSERT_EQ(manifest.platforms.size(), 2u);
    EXPECT_EQ(manifest.thisPlatform().url, "https://updates.invalid/ostrelle-1.2.0");
    EXPECT_EQ(manifest.thisPlatform().signature, "dW50cnVzdGVk");
    EXPECT_EQ(manifest.platforms.at("windows-x86_64").url, "https://updates.invalid/ostrelle-1.2.0.msi");
    EXPECT_EQ(manifest.platforms.at("windows-x86_64").signature, "c2ln");
}

TEST(ReleaseManifest, NotesAndDateMayBeLeftOut) {
    json text = goodManifest();
    text.erase("notes");
    text.erase("pub_date");
    const ReleaseManifest manifest = readReleaseManifest(text.dump());
    // A member that is left out reads as an empty string, without an error.
    EXPECT_EQ(manifest.notes, "");
    EXPECT_EQ(manifest.pubDate, "");
    EXPECT_EQ(manifest.versionText, "1.2.0-rc.1+linux");
}

TEST(ReleaseManifest, RefusesMalformedManifestsNamingTheFault) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    // Writes value at the pointer in a fresh copy and returns the text. Assigning through the
    // pointer replaces what is there whatever its type, so changed("/version", 1.2) turns the
    // string into a number and leaves the rest as it was.
    const auto changed = [](const json::json_pointer& at, json value) {
        json manifest = goodManifest();
        manifest[at] = std::move(value);
        return manifest.dump();
    };
    // Erases key from the object the parent pointer leads to. The empty pointer means the whole
    // document, so it drops top-level members such as "version", while "/platforms/linux-x86_64"
    // reaches into one entry. A key that isn't there is erased without complaint, and the row then
    // fails as "read as a manifest".
    const auto without = [](const json::json_pointer& parent, const std::string& key) {
        json manifest = goodManifest();
        manifest[parent].erase(key);
        return manifest.dump();
    };
    const std::string prefix = "Invalid release manifest: ";
    // A few rows need care. dump() writes members sorted by name, so the first 40 characters end
    // inside the notes, at "Faster star", with the string still open. 1e400 is well-formed JSON
    // but lies beyond the largest double, about 1.8e308, so the parser refuses it even though
    // "size" isn't a member the manifest needs. The last row breaks the entry of another platform:
    // one bad entry refuses the whole manifest, also where this platform's entry is good.
    const std::vector<Case> cases = {
        {"empty body", "", prefix + "not JSON: "},
        {"HTML page", "<html>Not here</html>", prefix + "not JSON: "},
        {"cut short", goodManifest().dump().substr(0, 40), prefix + "not JSON: "},
        {"trailing text", goodManifest().dump() + " {}", prefix + "not JSON: "},
        {"number beyond a double", R"({"version": "1.2.3", "size": 1e400})", prefix + "not JSON: "},
        {"array", "[]", prefix + "the manifest must be an object, not array"},
        {"no version", without(""_json_pointer, "version"), prefix + "\"version\" is missing"},
        {"version a number", changed("/version"_json_pointer, 1.2),
         prefix + "\"version\" must be a string, not number"},
        {"version null", changed("/version"_json_pointer, nullptr), prefix + "\"version\" must be a string, not null"},
        {"version with a v", changed("/version"_json_pointer, "v1.2.0"),
         prefix + "\"version\": \"v1.2.0\" is not a semantic version: the major version is not a number"},
        {"version of two numbers", changed("/version"_json_pointer, "1.2"),
         prefix + "\"version\": \"1.2\" is not a semantic version: expected MAJOR.MINOR.PATCH"},
        {"notes an array", changed("/notes"_json_pointer, json::array()),
         prefix + "\"notes\" must be a string, not array"},
        {"date a number", changed("/pub_date"_json_pointer, 1738324800),
         prefix + "\"pub_date\" must be a string, not number"},
        {"date without a time", changed("/pub_date"_json_pointer, "2025-01-31"),
         prefix + "\"pub_date\" \"2025-01-31\" is not an RFC 3339 date and time"},
        {"date without a zone", changed("/pub_date"_json_pointer, "2025-01-31T12:00:00"),
         prefix + "\"pub_date\" \"2025-01-31T12:00:00\" is not an RFC 3339 date and time"},
        {"no platforms", without(""_json_pointer, "platforms"), prefix + "\"platforms\" is missing"},
        {"platforms an array", changed("/platforms"_json_pointer, json::array()),
         prefix + "\"platforms\" must be an object, not array"},
        {"no entry for this platform", without("/platforms"_json_pointer, "linux-x86_64"),
         prefix + "\"platforms\" has no entry for \"linux-x86_64\""},
        {"entry a string", changed("/platforms/linux-x86_64"_json_pointer, "https://updates.invalid/x"),
         prefix + "\"platforms.linux-x86_64\" must be an object, not string"},
        {"no url", without("/platforms/linux-x86_64"_json_pointer, "url"),
         prefix + "\"platforms.linux-x86_64.url\" is missing"},
        {"url not HTTPS", changed("/platforms/linux-x86_64/url"_json_pointer, "http://updates.invalid/x"),
         prefix + "\"platforms.linux-x86_64.url\" must be an https:// address"},
        {"no signature", without("/platforms/linux-x86_64"_json_pointer, "signature"),
         prefix + "\"platforms.linux-x86_64.signature\" is missing"},
        {"signature an object", changed("/platforms/linux-x86_64/signature"_json_pointer, json::object()),
         prefix + "\"platforms.linux-x86_64.signature\" must be a string, not object"},
        {"empty signature", changed("/platforms/linux-x86_64/signature"_json_pointer, ""),
         prefix + "\"platforms.linux-x86_64.signature\" is empty"},
        {"other platform broken", changed("/platforms/windows-x86_64/url"_json_pointer, false),
         prefix + "\"platforms.windows-x86_64.url\" must be a string, not boolean"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            readReleaseManifest(row.text);
            // Reached only when nothing was thrown. It records the failure and lets the remaining
            // rows run.
            ADD_FAILURE() << "read as a manifest";
        } catch (const ReleaseManifestError& error) {
            // A JSON error goes on with the parser's own description of where it stopped.
            const std::string what = error.what();
            if (row.error.ends_with("not JSON: ")) {
                EXPECT_TRUE(what.starts_with(row.error)) << what;
                // Strictly longer, so an error that stops after "not JSON: " without saying why
                // fails.
                EXPECT_GT(what.size(), row.error.size()) << what;
            } else {
                EXPECT_EQ(what, row.error);
            }
        }
    }
}

}  // namespace
}  // namespace ostrelle::shell
