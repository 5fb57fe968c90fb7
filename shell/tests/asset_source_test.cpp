// The folder asset source and the origin check in front of it: the page's files are served with
// their content types, and no request path reaches a file outside the page folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "ostrelle_test/temp_dir.hpp"
#include "runtime/app_origin.hpp"
#include "runtime/folder_asset_source.hpp"

namespace ostrelle::shell {
namespace {

// Creates the parent folders first because an ofstream does not create them.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Lays out a page folder next to secret.txt, which lies one level above it. The escaping paths
// therefore have a real file to hit, and an empty lookup result means refusal rather than a
// missing target.
class FolderAssetSourceTest : public ::testing::Test {
protected:
    FolderAssetSourceTest() {
        writeFile(top_ / "page" / "index.html", "<html></html>");
        writeFile(top_ / "page" / "assets" / "app.js", "export {};");
        writeFile(top_ / "page" / "assets" / "style.css", "body{}");
        writeFile(top_ / "secret.txt", "outside");
        std::filesystem::create_directories(top_ / "page" / "folder");
        // One link leaves the page folder and the next stays inside it, so the tests can tell that
        // a link is judged by where it leads and not refused for being a link.
        std::filesystem::create_symlink(top_ / "secret.txt", top_ / "page" / "link-out.txt");
        std::filesystem::create_symlink(top_ / "page" / "assets" / "app.js", top_ / "page" / "link-in.js");
        // Built last, because the constructor throws when the folder does not exist; that is also
        // why the member is an optional.
        source_.emplace(top_ / "page");
    }
    ostrelle_test::TempDir top_;
    std::optional<FolderAssetSource> source_;
};

TEST_F(FolderAssetSourceTest, ServesFilesWithTheirContentTypes) {
    const auto script = source_->lookup("/assets/app.js");
    // Stops the test here on failure, since the lines below dereference the result.
    ASSERT_TRUE(script);
    EXPECT_EQ(script->bytes, "export {};");
    EXPECT_EQ(script->contentType, "text/javascript");
    EXPECT_EQ(source_->lookup("/index.html")->contentType, "text/html");
    EXPECT_EQ(source_->lookup("/assets/style.css")->contentType, "text/css");
    EXPECT_EQ(source_->lookup("/link-in.js")->contentType, "text/javascript") << "a link that stays inside";
}

TEST_F(FolderAssetSourceTest, RequestPathsAreDecodedAndTheRootIsTheEntryDocument) {
    writeFile(top_ / "page" / "assets" / "my file.js", "spaced");
    // Escapes are decoded before the file is looked up: %20 becomes a space and %2F a separator,
    // so "/assets%2Fapp.js" finds assets/app.js. "/" and the empty path both give index.html.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "<html></html>"},
        {"", "<html></html>"},
        {"/assets/my%20file.js", "spaced"},
        {"/assets%2Fapp.js", "export {};"},
    };
    for (const auto& [path, expected] : cases) {
        const auto asset = source_->lookup(path);
        ASSERT_TRUE(asset) << path;
        EXPECT_EQ(asset->bytes, expected) << path;
    }
}

TEST_F(FolderAssetSourceTest, NothingOutsideTheFolderOrNotAFile) {
    // More is refused than real escapes. "/assets/../index.html" and "/assets//app.js" would
    // resolve to files inside the folder, yet dot segments and empty segments are turned down, as
    // are a backslash and an encoded NUL. The %2E%2E forms check that the decoded path is judged,
    // not the raw one.
    for (const char* path :
         {"/../secret.txt", "/assets/../../secret.txt", "/assets/%2E%2E/%2E%2E/secret.txt", "/a%2F..%2F..%2Fsecret.txt",
          "/assets/../index.html", "/./index.html", "/assets//app.js", "//etc/passwd", "/link-out.txt", "/missing.js",
          "/missing", "/folder", "/assets\\app.js", "/index.html%00.js"}) {
        EXPECT_FALSE(source_->lookup(path)) << path;
    }
}

TEST(FolderAssetSource, RefusesAMissingFolder) {
    ostrelle_test::TempDir top;
    EXPECT_THROW(FolderAssetSource(top / "absent"), std::runtime_error);
}

TEST(AppOrigin, TheOriginOfAUriIsItsSchemeHostAndPort) {
    // Scheme and host are lowered, and path, query and fragment are cut off. A URI without a host,
    // or text that is no URI, gives an empty origin.
    const std::pair<const char*, const char*> cases[] = {
        {"ostrelle://localhost/index.html", "ostrelle://localhost"},
        {"OSTRELLE://LocalHost/a?b#c", "ostrelle://localhost"},
        {"https://example.com:8443/x", "https://example.com:8443"},
        {"about:blank", ""},
        {"not a uri", ""},
    };
    for (const auto& [uri, origin] : cases) EXPECT_EQ(originOf(uri), origin) << uri;
    // Ties the two constants together: the start page has to lie in the app's own origin.
    EXPECT_EQ(originOf(kStartUri), kAppOrigin);
}

TEST(AppOrigin, OnlyTheAppSchemeOnLocalhostIsTheAppOrigin) {
    // "about:blank" is accepted although its origin is empty, so the check cannot be a bare
    // comparison with the app origin. A port or a user name is enough to disqualify a URI that
    // matches otherwise.
    const std::pair<const char*, bool> cases[] = {
        {"ostrelle://localhost/index.html", true},
        {"ostrelle://localhost/", true},
        {"ostrelle://localhost/assets/app.js?x=1#top", true},
        {"OSTRELLE://LOCALHOST/index.html", true},
        {"about:blank", true},
        {"ostrelle://other/index.html", false},
        {"ostrelle://localhost:8080/index.html", false},
        {"ostrelle://user@localhost/index.html", false},
        {"http://localhost/index.html", false},
        {"https://example.com/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"not a uri", false},
    };
    for (const auto& [uri, expected] : cases) EXPECT_EQ(isAppUri(uri), expected) << uri;
}

}  // namespace
}  // namespace ostrelle::shell
