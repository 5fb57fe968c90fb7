/*
 * Tests the packer's hash builder, script hash and folder reader directly, without generating a
 * table. The builder's result is checked by repeating the arithmetic that the lookup performs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "packer/page_files.hpp"
#include "packer/perfect_hash_builder.hpp"
#include "packer/script_hash.hpp"

using namespace ostrelle::shell;
using namespace ostrelle::shell::packer;

namespace {

// Each key lands in its own slot, and the slot the lookup computes is the one the builder chose.
TEST(PerfectHashBuilder, GivesEveryKeyItsOwnSlot) {
    // At up to four keys per bucket on average, these counts give 1, 1, 3 and 175 buckets.
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{12}, std::size_t{700}}) {
        SCOPED_TRACE(count);
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < count; ++i) keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
        if (count > 1) keys.back() = "";  // the empty key is a key like any other

        const PerfectHash hash = buildPerfectHash(keys);
        ASSERT_EQ(hash.slots.size(), count);
        // A set drops repeats, so its size equals count only when no two keys share a slot.
        EXPECT_EQ(std::set<std::size_t>(hash.slots.begin(), hash.slots.end()).size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const KeyHash keyHash = hashKey(hash.seed, keys[i]);
            const HashDisplacement& displacement = hash.displacements[keyHash.bucket % hash.displacements.size()];
            ASSERT_EQ(slotOf(keyHash, displacement, count), hash.slots[i]) << keys[i];
            ASSERT_LT(hash.slots[i], count);
        }
    }
    EXPECT_TRUE(buildPerfectHash({}).slots.empty());
}

// Known digests: SHA-256 of "" and of "abc".
TEST(ScriptHash, IsTheBase64OfTheSha256InQuotes) {
    EXPECT_EQ(scriptHash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(scriptHash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // Eight characters up to the dash, 44 of Base64 and the closing quote make 53.
    EXPECT_EQ(scriptHash("abc").size(), 53u);
}

// Strings compare as unsigned bytes: "Lazy.js" precedes "app.js", and "ü", whose first UTF-8 byte
// is 0xC3, sorts after the ASCII names in its folder.
TEST(PageFiles, AreKeyedByTheirPathInByteOrder) {
    std::vector<std::string> keys;
    for (const PageFile& file : readPageFiles(OSTRELLE_FIXTURE_PAGE)) keys.push_back(file.key);
    EXPECT_THAT(keys, ::testing::ElementsAre("/assets/Lazy.js", "/assets/app.js", "/assets/noise.png",
                                             "/assets/style.css", "/assets/ünïcode name.txt", "/docs/about.html",
                                             "/docs/guide/index.html", "/index.html"));
}

}  // namespace
