/*
 * Runs lookups on the embedded fixture table and compares the answers with the fixture files on
 * disk, so a wrong key, a damaged stream or a wrong size shows up as a mismatch. Further tests
 * query the table directly, for exact keys and for its script hashes, and check the content types
 * on their own, without a table.
 */
#include "assets/asset_lookup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "assets/content_type.hpp"
#include "embedded/fixturePage.hpp"
#include "ostrelle_test/file_text.hpp"

using namespace ostrelle::shell;
using embedded::fixturePage;

namespace {

// Keys begin with "/", so appending one to the fixture folder gives the file's path.
std::string fixtureFile(const std::string& key) { return ostrelle_test::readFile(OSTRELLE_FIXTURE_PAGE + key); }

// Every request is answered from the table: the file it names, the page for a route, and the page
// again for anything that tries to step outside the table.
TEST(AssetLookup, AnswersEveryRequestFromTheTable) {
    // Several rows depend on how the path is decoded. "/assets/app.js/" loses its trailing slash
    // and hits the file, while "//etc/passwd" loses only one leading slash and becomes the unknown
    // key "//etc/passwd". "%00" decodes to a NUL that turns into U+FFFD, so that request matches
    // no file. "/assets/APP.JS" misses because keys are compared byte for byte.
    const struct {
        const char* request;
        const char* key;
        const char* contentType;
    } cases[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/assets/app.js", "/assets/app.js", "text/javascript"},
        {"/assets/app.js/", "/assets/app.js", "text/javascript"},
        {"/assets/style.css", "/assets/style.css", "text/css"},
        {"/assets/noise.png", "/assets/noise.png", "image/png"},
        {"/assets/%C3%BCn%C3%AFcode%20name.txt", "/assets/ünïcode name.txt", "text/plain"},
        {"/docs/about", "/docs/about.html", "text/html"},
        {"/docs/guide", "/docs/guide/index.html", "text/html"},
        {"/docs/guide/", "/docs/guide/index.html", "text/html"},
        {"/settings/devices", "/index.html", "text/html"},
        {"/assets/APP.JS", "/index.html", "text/html"},
        {"/../x", "/index.html", "text/html"},
        {"/../../../../etc/passwd", "/index.html", "text/html"},
        {"/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
        {"/%2E%2E%2Fshell%2Fassets%2FCMakeLists.txt", "/index.html", "text/html"},
        {"//etc/passwd", "/index.html", "text/html"},
        {"/%2Fetc%2Fpasswd", "/index.html", "text/html"},
        {OSTRELLE_FIXTURE_PAGE "/assets/app.js", "/index.html", "text/html"},
        {"/assets/app.js%00", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto asset = lookUpAsset(fixturePage, c.request);
        ASSERT_TRUE(asset.has_value());
        // The entry document answers whatever matches nothing else, so having a value proves
        // little; the key tells a direct hit from the fallback.
        EXPECT_EQ(asset->key, c.key);
        EXPECT_EQ(asset->contentType, c.contentType);
        EXPECT_EQ(asset->bytes, fixtureFile(c.key));
    }
}

TEST(AssetLookup, AnIncompressibleFileDecompressesToExactlyItsBytes) {
    const std::string picture = fixtureFile("/assets/noise.png");
    const EmbeddedFile* stored = fixturePage.find("/assets/noise.png");
    ASSERT_NE(stored, nullptr);
    // Guards the fixture: if the picture compressed well, this test would no longer cover a stream
    // longer than its file.
    EXPECT_GT(stored->brotli.size(), picture.size()) << "the fixture is meant not to shrink";
    EXPECT_EQ(lookUpAsset(fixturePage, "/assets/noise.png")->bytes, picture);

    const EmbeddedFile* text = fixturePage.find("/assets/style.css");
    ASSERT_NE(text, nullptr);
    EXPECT_LT(text->brotli.size(), text->size) << "text is stored compressed";
}

TEST(AssetLookup, ATableWithoutAnEntryDocumentFindsNothing) {
    // With no files, find returns null before it would take a modulo by the displacement count,
    // which is zero here. Even the fallback key "/index.html" therefore misses.
    const AssetTable empty{};
    EXPECT_EQ(lookUpAsset(empty, "/"), std::nullopt);
    EXPECT_EQ(lookUpAsset(empty, "/assets/app.js"), std::nullopt);
}

TEST(AssetTable, FindsExactlyTheStoredKeys) {
    for (const char* key :
         {"/index.html", "/assets/app.js", "/assets/Lazy.js", "/assets/style.css", "/assets/noise.png",
          "/assets/ünïcode name.txt", "/docs/about.html", "/docs/guide/index.html"}) {
        const EmbeddedFile* file = fixturePage.find(key);
        ASSERT_NE(file, nullptr) << key;
        EXPECT_EQ(file->key, key);
        EXPECT_EQ(file->size, fixtureFile(key).size()) << key;
    }
    // The eight distinct keys found above account for all the entries, so the table holds nothing
    // else.
    EXPECT_EQ(fixturePage.files.size(), 8u);
    // Each slot is filled, so an unknown key still lands on some real file; the final key
    // comparison is what turns these near misses into null.
    for (const char* key : {"", "index.html", "/index.htm", "/index.html ", "/assets/", "/assets/app.jS"}) {
        EXPECT_EQ(fixturePage.find(key), nullptr) << key;
    }
}

// Checked against SHA-256 digests computed apart from the packer (sha256sum and base64).
TEST(AssetTable, CarriesTheScriptHashesInKeyOrderAndNoDocumentHashes) {
    // In byte order upper case precedes lower case ('L' is 0x4C, 'a' is 0x61), so Lazy.js comes
    // before app.js.
    EXPECT_THAT(fixturePage.scriptHashes,
                ::testing::ElementsAre("'sha256-eEPq/GWxFzim025jWtdih94eBRh2vkir/xm5L20plS8='",    // /assets/Lazy.js
                                       "'sha256-uZFI3t/22eoVrEARajernYPep+0Rub4xV3491iXO6qQ='"));  // /assets/app.js
    EXPECT_TRUE(fixturePage.documentHashes.empty());
}

// The rows pin down which dot counts. In "/assets.js/README" the dot belongs to a folder and is
// ignored, "/assets/index.js.map" goes by its last dot, and "/.js" is all extension. "a.MJS" and
// "/fonts/Inter.WOFF2" show that case does not matter here, unlike in key lookup.
TEST(ContentType, ComesFromTheExtensionOfTheFileName) {
    const struct {
        const char* key;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-C9Yt1-Dv.js", "text/javascript"},
        {"/assets/index-Bz2EUgzo.css", "text/css"},
        {"/assets/brand-logo-D873HZpB.svg", "image/svg+xml"},
        {"/assets/strova-headset-Dmj4NZKj.png", "image/png"},
        {"/assets/archive.tar.gz", "application/octet-stream"},
        {"/assets.js/README", "application/octet-stream"},
        {"/.js", "text/javascript"},
        {"a.MJS", "text/javascript"},
        {"/fonts/Inter.WOFF2", "font/woff2"},
        {"/assets/index.js.map", "application/json"},
        {"/photo.jpeg", "image/jpeg"},
        {"noextension", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(contentTypeFor(c.key), c.type) << c.key;
}

}  // namespace
