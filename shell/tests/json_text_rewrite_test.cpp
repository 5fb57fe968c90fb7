// The rewritten text of a JSON value is exactly what the library writes of the parsed value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/js_text.hpp"
#include "events/json_text_rewrite.hpp"

namespace ostrelle::shell {
namespace {

// The reference result. Parsing into nlohmann::json sorts the keys and keeps the last of a
// repeated member; it throws on invalid text, so only valid documents may be passed.
std::string libraryText(const std::string& text) { return jsonText(nlohmann::json::parse(text)); }

TEST(JsonTextRewrite, WritesWhatTheLibraryWritesOfTheParsedValue) {
    // The integers in the third case are the largest unsigned and the smallest signed 64-bit
    // values; the 30-digit number fits neither and is read as a double. The last two cases are the
    // largest float, widened, and the largest double.
    const char* cases[] = {
        "[]",
        "{}",
        " [ 1 , -2 , 0 , -0 , 18446744073709551615 , -9223372036854775808 ] ",
        "[1.0, 0.1, 1E5, 1e-5, -0.0, 0.10000000149011612, 2.5e+20, 1.5e300, 123456789012345678901234567890]",
        R"({"b":1,"a":"é","c":{"z":[true,false,null],"y":"\u2028 \" \\ \/ \t \u0001 \u007f"}})",
        R"([{"a":1,"a":2}])",                           // a member twice: the last one stays
        R"({"key":{"b":[1,{"d":2,"c":3}],"a":null}})",  // out of order deep inside
        R"({"":0,"A":1,"a":2,"é":3,"~":4})",            // byte order, a key that needs escaping
        R"([[[[]]],{},[{}],"",{"x":[]}])",
        "\"\xf0\x9f\x98\x80 beyond the basic plane\"",
        "3.4028234663852886e+38",
        "1.7976931348623157e308",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rewrittenJsonText(text), libraryText(text));
    }
}

TEST(JsonTextRewrite, RefusesWhatDoesNotParseStrictly) {
    // "1e400" is well-formed but overflows a double, and the last text holds a raw control
    // character inside a string, which JSON requires to be escaped.
    for (const char* text :
         {"", " ", "[1,]", "{\"a\"}", "[] []", "1e400", "[1 2]", "{\"a\":1,}", "nul", "[\"\x01\"]"}) {
        EXPECT_EQ(rewrittenJsonText(text), std::nullopt) << text;
    }
}

// Random documents shaped like the page's batches (objects of numbers, texts and nested values), written
// with spaces, in and out of key order.
TEST(JsonTextRewrite, RandomDocumentsMatchTheLibrary) {
    // The fixed seed lets a failing document come up again on the next run.
    std::mt19937_64 random(20261218);
    const auto randomFloat = [&] {
        // Random bits reach every exponent, which a uniform range would hardly do. NaN and
        // infinity are replaced because JSON cannot express them.
        std::uint32_t bits = static_cast<std::uint32_t>(random());
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return std::isfinite(value) ? value : 0.5f;
    };
    // A lambda cannot name itself, so it is passed in as self; the recursion also needs the return
    // type spelled out.
    const auto randomValue = [&](auto& self, int depth) -> nlohmann::ordered_json {
        // From depth 3 on only the five scalar cases can be drawn, which ends the recursion.
        switch (random() % (depth > 2 ? 5 : 7)) {
            case 0: return static_cast<double>(randomFloat());
            case 1: return std::uniform_real_distribution<double>(-1e6, 1e6)(random);
            // The shift spreads the magnitudes: by 0 it keeps all 64 bits, by 63 it leaves 0 or
            // -1.
            case 2: return static_cast<std::int64_t>(random()) >> (random() % 64);
            case 3: return std::string(random() % 8, static_cast<char>('a' + random() % 26));
            case 4: return nullptr;
            case 5: {
                nlohmann::ordered_json array = nlohmann::ordered_json::array();
                for (std::size_t i = random() % 5; i > 0; --i) array.push_back(self(self, depth + 1));
                return array;
            }
            default: {
                nlohmann::ordered_json object = nlohmann::ordered_json::object();
                // Keys are one to three repeats of a letter from a to e. ordered_json keeps them
                // as inserted, so they are often out of order; a key drawn twice overwrites its
                // value and adds no duplicate member.
                for (std::size_t i = random() % 6; i > 0; --i)
                    object[std::string(1 + random() % 3, static_cast<char>('a' + random() % 5))] =
                        self(self, depth + 1);
                return object;
            }
        }
    };
    for (int round = 0; round < 2000; ++round) {
        // Every third document is indented by one space and so has line breaks; the others are
        // compact.
        const std::string text = randomValue(randomValue, 0).dump(round % 3 == 0 ? 1 : -1);
        SCOPED_TRACE(text);
        ASSERT_EQ(rewrittenJsonText(text), libraryText(text));
    }
}

}  // namespace
}  // namespace ostrelle::shell
