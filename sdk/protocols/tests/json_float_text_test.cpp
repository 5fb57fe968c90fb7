// json_float_text against the text nlohmann::json writes for the float widened to double. Every
// finite float was compared once, outside the tests (bench/protocols/json_float_text_exhaustive_check);
// these keep the cases where a mistake would show first: zero, subnormals, the ends of the range,
// powers of two and of ten with their neighbours, the edges of plain notation, integral values and
// random bit patterns.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocols/json_float_text.hpp"

namespace ostrelle {
namespace {

std::string libraryText(float value) {
    std::array<char, 64> text{};
    const char* end = nlohmann::detail::to_chars(text.data(), text.data() + text.size(), static_cast<double>(value));
    return std::string(static_cast<const char*>(text.data()), end);
}

// The writer's text; fails the test when it stores beyond its buffer.
std::string writtenText(float value) {
    constexpr char kGuard = '\x5A';
    std::array<char, json_float_text::kBufferSize + 16> buffer{};
    buffer.fill(kGuard);
    const char* end = json_float_text::write(buffer.data(), value);
    for (std::size_t i = json_float_text::kBufferSize; i < buffer.size(); ++i) {
        if (buffer[i] != kGuard) {
            ADD_FAILURE() << "stored beyond the buffer for " << std::bit_cast<std::uint32_t>(value);
            break;
        }
    }
    return std::string(static_cast<const char*>(buffer.data()), end);
}

// Compares values and reports each one that differs with its bit pattern.
void expectLibraryTexts(const std::vector<float>& values) {
    for (const float value : values) {
        const std::string expected = libraryText(value);
        const std::string written = writtenText(value);
        if (written != expected) {
            ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(value) << ": wrote " << written
                          << ", the library " << expected;
        }
    }
}

// The value and its neighbours on both sides, and all of them negated.
void addWithNeighbours(std::vector<float>& values, float value) {
    for (const float near : {std::nextafter(value, 0.0f), value, std::nextafter(value, HUGE_VALF)}) {
        if (!std::isfinite(near)) continue;
        values.push_back(near);
        values.push_back(-near);
    }
}

TEST(JsonFloatText, WritesTheLibraryLayout) {
    const struct {
        float value;
        const char* text;
    } kCases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {-2.5f, "-2.5"},
        {100.0f, "100.0"},
        {0.1f, "0.10000000149011612"},               // the double's digits, not the float's shortest
        {0.0001f, "9.999999747378752e-05"},          // just below 1e-4: exponent form
        {0.0001220703125f, "0.0001220703125"},       // 2^-13: plain from 1e-4 on
        {0.0000152587890625f, "1.52587890625e-05"},  // 2^-16
        {16777216.0f, "16777216.0"},
        {562949953421312.0f, "562949953421312.0"},       // 2^49: plain below 1e15
        {1125899906842624.0f, "1.125899906842624e+15"},  // 2^50: exponent form from 1e15 on
        {std::numeric_limits<float>::max(), "3.4028234663852886e+38"},
        {-std::numeric_limits<float>::min(), "-1.1754943508222875e-38"},  // the longest text
        {std::numeric_limits<float>::denorm_min(), "1.401298464324817e-45"},
    };
    for (const auto& [value, text] : kCases) {
        EXPECT_EQ(writtenText(value), text) << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(value);
        EXPECT_EQ(libraryText(value), text) << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(value);
    }
}

TEST(JsonFloatText, MatchesTheLibraryAtTheEdges) {
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 0.1f,
                                 0.2f,
                                 0.3f,
                                 1.0f / 3.0f,
                                 2.0f / 3.0f,
                                 12.5f,
                                 0.375f,
                                 3.14159265f,
                                 123456789.0f,
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::epsilon()};
    addWithNeighbours(values, std::numeric_limits<float>::min());
    addWithNeighbours(values, std::nextafter(std::numeric_limits<float>::min(), 0.0f));  // the largest subnormal
    addWithNeighbours(values, std::numeric_limits<float>::max());
    // Powers of two: the lower neighbour is half as far as the upper one.
    for (int exponent = -149; exponent <= 127; ++exponent) addWithNeighbours(values, std::ldexp(1.0f, exponent));
    // The floats nearest the powers of ten, among them the switches to exponent form below 1e-4 and
    // from 1e15 on.
    for (int exponent = -45; exponent <= 38; ++exponent) {
        addWithNeighbours(values, static_cast<float>(std::pow(10.0, exponent)));
    }
    // Integral values, small and at the end of the float's exact integers.
    for (int integer = 1; integer <= 1000; ++integer) addWithNeighbours(values, static_cast<float>(integer));
    for (const float integer : {16777215.0f, 16777216.0f, 16777218.0f, 1e9f, 4294967296.0f}) {
        addWithNeighbours(values, integer);
    }
    // Subnormals, their leading zero bits from none to twenty-two.
    for (std::uint32_t bits = 1; bits < 0x80'0000; bits = bits * 3 + 1) {
        values.push_back(std::bit_cast<float>(bits));
        values.push_back(std::bit_cast<float>(bits | 0x8000'0000));
    }
    expectLibraryTexts(values);
}

TEST(JsonFloatText, MatchesTheLibraryForRandomBitPatterns) {
    std::mt19937 generator(20261217);
    std::vector<float> values;
    values.reserve(300'000);
    while (values.size() < 300'000) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(generator()));
        if (std::isfinite(value)) values.push_back(value);
    }
    expectLibraryTexts(values);
}

TEST(JsonFloatText, MatchesTheLibraryForSignalLikeValues) {
    // Microvolt readings as a headset's samples give them: every float in a few ranges of magnitude.
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> microvolts(-500.0f, 500.0f);
    std::uniform_real_distribution<float> small(-0.01f, 0.01f);
    std::vector<float> values;
    for (int i = 0; i < 100'000; ++i) {
        values.push_back(microvolts(generator));
        values.push_back(small(generator));
    }
    expectLibraryTexts(values);
}

}  // namespace
}  // namespace ostrelle
