#include "assets/request_path.hpp"

#include <gtest/gtest.h>

using ostrelle::shell::assetPathOf;

namespace {

TEST(RequestPath, IsDecodedIntoTheAssetItNames) {
    const struct {
        const char* urlPath;
        const char* assetPath;
    } cases[] = {
        {"", "index.html"},
        {"/", "index.html"},
        {"//", "index.html"},  // one "/" dropped at each end
        {"/assets/app.js", "assets/app.js"},
        {"/docs/guide/", "docs/guide"},
        {"/docs/guide//", "docs/guide/"},  // only one trailing "/" goes
        {"/a%20b", "a b"},
        {"/%C3%A9t%C3%A9", "été"},
        {"/%c3%a9", "é"},            // either case of hex digit
        {"/%2Fetc", "/etc"},         // decoded after the leading "/" is found
        {"/%2e%2e/x", "../x"},       // decoded, and never more than a table key
        {"/%FFx", "\xEF\xBF\xBDx"},  // a byte that is not UTF-8 becomes U+FFFD
        {"/a%00b",
         "a\xEF\xBF\xBD"
         "b"},              // so does a NUL byte
        {"/100%", "100%"},  // escapes that are none stay as they are
        {"/%4", "%4"},
        {"/%zz%41", "%zzA"},
    };
    for (const auto& c : cases) EXPECT_EQ(assetPathOf(c.urlPath), c.assetPath) << c.urlPath;
}

}  // namespace
