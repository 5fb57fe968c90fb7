#include "protocols/general_float_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace ostrelle::general_float_text {
namespace {

constexpr int kDigits = 6;
constexpr std::int64_t kLowest = 100'000;    // the smallest six-digit number
constexpr std::int64_t kBeyond = 1'000'000;  // the first seven-digit one
constexpr std::int64_t kTens[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000};
// The powers of ten a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestExactPower = 22;

// A value's six significant digits, rounded, and the decimal exponent of the first.
struct Digits {
    std::int64_t significand = 0;  // kLowest .. kBeyond - 1
    int exponent = 0;
};

// The digits for a guessed exponent, when double arithmetic can tell them: the value times an
// exact power of ten is off by less than 2^-53 of itself (one rounding), which can change its
// rounding to an integer only near a half. Near a half, or when the scale needs a power of ten a
// double does not hold, the answer is "not known" (false).
bool scaledDigits(double magnitude, int exponent, Digits& digits) {
    const int scale = kDigits - 1 - exponent;
    if (scale > kLargestExactPower || scale < -kLargestExactPower) return false;
    const double scaled = scale >= 0 ? magnitude * kExactPowers[scale] : magnitude / kExactPowers[-scale];
    const auto whole = static_cast<std::int64_t>(scaled);  // below 10^7: exact
    const double fraction = scaled - static_cast<double>(whole);
    if (std::fabs(fraction - 0.5) < 1e-9) return false;  // too near a half to round safely
    digits.significand = whole + (fraction > 0.5 ? 1 : 0);
    digits.exponent = exponent;
    return true;
}

bool sixDigits(float value, Digits& digits) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const int biasedExponent = static_cast<int>((bits >> 23) & 0xFF);
    if (biasedExponent == 0) return false;  // subnormal: far below the powers a double holds
    const double magnitude = std::fabs(static_cast<double>(value));
    // floor(log10(2) times the binary exponent) is the decimal exponent or one below it;
    // 78913 / 2^18 is log10(2) closely enough for every float's exponent.
    int exponent = ((biasedExponent - 127) * 78913) >> 18;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!scaledDigits(magnitude, exponent, digits)) return false;
        if (digits.significand < kBeyond) return digits.significand >= kLowest;
        ++exponent;  // the value, or its rounding, reaches the next power of ten
    }
    return false;
}

char* writeDigits(char* out, std::int64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + count;
}

}  // namespace

char* write(char* out, float value) {
    if (value == 0.0f) {  // "0", or "-0" for negative zero
        if (std::signbit(value)) *out++ = '-';
        *out++ = '0';
        return out;
    }
    Digits digits;
    if (!sixDigits(value, digits)) {
        return std::to_chars(out, out + kMaxLength, value, std::chars_format::general, kDigits).ptr;
    }
    if (value < 0.0f) *out++ = '-';
    // Trailing zeros are dropped.
    std::int64_t significand = digits.significand;
    int count = kDigits;
    while (significand % 10 == 0) {
        significand /= 10;
        --count;
    }
    const int exponent = digits.exponent;
    if (exponent >= -4 && exponent < kDigits) {  // plain notation
        if (exponent < 0) {                      // 0.000ddd
            *out++ = '0';
            *out++ = '.';
            for (int i = -1; i > exponent; --i) *out++ = '0';
            return writeDigits(out, significand, count);
        }
        const int whole = exponent + 1;
        if (count <= whole) return writeDigits(out, digits.significand / kTens[kDigits - whole], whole);
        const int fraction = count - whole;
        out = writeDigits(out, significand / kTens[fraction], whole);
        *out++ = '.';
        return writeDigits(out, significand % kTens[fraction], fraction);
    }
    out = writeDigits(out, significand / kTens[count - 1], 1);  // d.ddddde+XX
    if (count > 1) {
        *out++ = '.';
        out = writeDigits(out, significand % kTens[count - 1], count - 1);
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    return writeDigits(out, magnitude, magnitude >= 100 ? 3 : 2);
}

}  // namespace ostrelle::general_float_text
