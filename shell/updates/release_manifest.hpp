#pragma once
// The release manifest the update server publishes, read strictly: what a check compares and what an
// update later downloads and verifies.
//
//   {"version": "1.2.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}, ...}}
//
// "version" (a semantic version) and "platforms" with an entry for this platform are required; every
// entry has an https:// "url" and a non-empty "signature" (the minisign signature of the package).
// "notes" and "pub_date" (an RFC 3339 date and time) may be left out. Other members are ignored.
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "updates/release_version.hpp"

namespace ostrelle::shell {

// The platform name of this build's packages in the manifest.
inline constexpr std::string_view kReleasePlatform = "linux-x86_64";

struct PlatformRelease {
    std::string url;
    std::string signature;
};

struct ReleaseManifest {
    std::string versionText;  // as published
    ReleaseVersion version;
    std::string notes;    // empty when left out
    std::string pubDate;  // empty when left out
    std::map<std::string, PlatformRelease, std::less<>> platforms;

    // The entry of kReleasePlatform, which a manifest that was read always has.
    const PlatformRelease& thisPlatform() const { return platforms.find(kReleasePlatform)->second; }
};

// The manifest could not be read (or, from fetchReleaseManifest, not fetched); what() says why.
class ReleaseManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a manifest text; throws ReleaseManifestError naming the first thing that is wrong.
ReleaseManifest readReleaseManifest(std::string_view text);

}  // namespace ostrelle::shell
