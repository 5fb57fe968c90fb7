#include "protocols/json_float_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

// The library's Grisu2 works on the double in 64-bit fixed point: w, the double, and m- and m+,
// the midpoints to its neighbours, are scaled by a cached power of ten c and rounded to 64 bits; M+
// (m+ less one unit) is then split at the binary point, S bits from the end, into an integral part
// and a fraction, and the digits of M+ are written until what is left of it, "rest", is at most
// delta = M+ - M-; the last digit is then lowered while that brings the text nearer to w.
//
// Here the same numbers come from fewer steps, with the same results:
// - a float's double has the float's 24-bit significand followed by 29 zero bits, so w, m+ and m-
//   are sig * 2^40 and that plus or minus 2^10 (minus 2^9 below a power of two), and their three
//   rounded products with c come from one product sig * c;
// - delta is always below 2^S (a unit of the integral part), so the digits stop in the integral
//   part only when the fraction itself is within delta, right after its last non-zero digit, and
//   no lowering follows;
// - otherwise the number m of fraction digits is the fewest for which M+ cut to m digits is within
//   delta of it; that holds once delta * 10^m reaches 2^S, and a digit or more earlier only while
//   the digits cut off are small, so it is found from one product M+ * 10^m;
// - the cached powers are looked up per float exponent;
// - the lowering loop is counted in closed form.
// Where a step's premise would not hold the library writes the text itself. A check outside the
// tests (bench/protocols/json_float_text_exhaustive_check.cpp) compares every float's text.
namespace ostrelle::json_float_text {
namespace {

namespace grisu = nlohmann::detail::dtoa_impl;
__extension__ using Uint128 = unsigned __int128;

constexpr int kMostDigits = 17;  // of a double's shortest text
constexpr auto kPowersOfTen = [] {
    std::array<std::uint64_t, 19> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();
constexpr std::uint64_t powerOfTen(int exponent) { return kPowersOfTen[static_cast<std::size_t>(exponent)]; }
constexpr auto kZeros = [] {
    std::array<char, 32> zeros{};
    zeros.fill('0');
    return zeros;
}();
constexpr int kLowestPlainExponent = -4;   // plain notation for value >= 10^-4 ...
constexpr int kHighestPlainExponent = 15;  // ... and below 10^15

// A decimal number digits * 10^exponent.
struct Decimal {
    std::uint64_t digits = 0;
    int exponent = 0;
};

// The library's cached power of ten for each binary exponent of w a float can have, looked up
// once: w = significand * 2^(exponent - 40), the exponent from -172 (the smallest subnormal, its
// significand shifted up to 24 bits) to 104.
constexpr int kLowestScaledExponent = -172 - 40;
constexpr int kHighestScaledExponent = 104 - 40;
const std::array<grisu::cached_power, kHighestScaledExponent - kLowestScaledExponent + 1> kCachedPowers = [] {
    std::array<grisu::cached_power, kHighestScaledExponent - kLowestScaledExponent + 1> powers{};
    for (int exponent = kLowestScaledExponent; exponent <= kHighestScaledExponent; ++exponent) {
        powers[static_cast<std::size_t>(exponent - kLowestScaledExponent)] =
            grisu::get_cached_power_for_binary_exponent(exponent);
    }
    return powers;
}();

std::uint64_t roundedHigh(Uint128 product) { return static_cast<std::uint64_t>((product + (Uint128{1} << 63)) >> 64); }

// Grisu2's digits for a positive finite float; false where the library is left to write the text.
bool grisuDigits(std::uint32_t bits, Decimal& decimal) {
    const std::uint32_t fraction = bits & 0x7F'FFFF;
    const int biasedExponent = static_cast<int>(bits >> 23);
    std::uint64_t significand = 0;  // 24 bits, the top one set: the value is significand * 2^exponent
    int exponent = 0;
    if (biasedExponent == 0) {  // subnormal, but a normal double
        const int shift = std::countl_zero(fraction) - 8;
        significand = std::uint64_t{fraction} << shift;
        exponent = -149 - shift;
    } else {
        significand = fraction | 0x80'0000;
        exponent = biasedExponent - 150;
    }
    const int scaledExponent = exponent - 40;  // that of w = significand * 2^40
    const grisu::cached_power& cached = kCachedPowers[static_cast<std::size_t>(scaledExponent - kLowestScaledExponent)];
    const Uint128 scaled = (static_cast<Uint128>(significand) * cached.f) << 40;
    const Uint128 halfStep = static_cast<Uint128>(cached.f) << 10;
    const Uint128 halfStepBelow = significand == 0x80'0000 ? halfStep >> 1 : halfStep;
    const std::uint64_t upper = roundedHigh(scaled + halfStep) - 1;       // M+
    const std::uint64_t lower = roundedHigh(scaled - halfStepBelow) + 1;  // M-
    const std::uint64_t nearest = roundedHigh(scaled);                    // w
    const int point = -(scaledExponent + cached.e + 64);                  // S, 34 to 60
    const std::uint64_t unit = std::uint64_t{1} << point;
    std::uint64_t delta = upper - lower;
    std::uint64_t distance = upper - nearest;
    if (delta >= unit) return false;  // never for a float: delta is about 2^11
    const std::uint64_t upperFraction = upper & (unit - 1);

    if (upperFraction <= delta) {  // the integral part, its trailing zeros left out
        decimal.digits = upper >> point;
        decimal.exponent = -cached.k;
        while (decimal.digits % 10 == 0) {
            decimal.digits /= 10;
            ++decimal.exponent;
        }
        return true;
    }

    // 10^places > 2^(point - log2(delta)): M+ cut to that many fraction digits is within delta.
    int places = (((point - static_cast<int>(std::bit_width(delta)) + 1) * 78913) >> 18) + 1;
    const Uint128 upperScaled = static_cast<Uint128>(upper) * powerOfTen(places);
    std::uint64_t digits = static_cast<std::uint64_t>(upperScaled >> point);
    std::uint64_t rest = static_cast<std::uint64_t>(upperScaled) & (unit - 1);
    // With fewer places, the digits cut off (as a number) join rest: still within delta while they
    // are at most this many units (below 20, as delta * 10^places is below 20 * 2^point).
    const auto budget =
        static_cast<std::uint64_t>(((static_cast<Uint128>(delta) * powerOfTen(places)) - rest) >> point);
    if (places > 1 && digits % 10 <= budget) {
        int dropped = 1;
        while (dropped + 1 < places && digits % powerOfTen(dropped + 1) <= budget) ++dropped;  // rare
        digits /= powerOfTen(dropped);
        places -= dropped;
        rest = static_cast<std::uint64_t>(static_cast<Uint128>(upper) * powerOfTen(places)) & (unit - 1);
    }
    delta *= powerOfTen(places);  // below 2^64 for the count of places found
    distance *= powerOfTen(places);

    // Lowered by whole units of the last digit while the text stays above M- and gets nearer to w.
    const std::uint64_t half = unit >> 1;
    const std::uint64_t towardNearest = distance > rest + half ? ((distance - rest - half - 1) >> point) + 1 : 0;
    const std::uint64_t withinDelta = (delta - rest) >> point;
    decimal.digits = digits - (towardNearest < withinDelta ? towardNearest : withinDelta);
    decimal.exponent = -cached.k - places;
    return decimal.digits < powerOfTen(kMostDigits);  // as the library's never has more
}

// The number of decimal digits of value > 0; 1233 / 2^12 is log10(2) closely enough below 2^64.
int digitCount(std::uint64_t value) {
    const int guess = (static_cast<int>(std::bit_width(value)) * 1233) >> 12;
    return guess + (value >= powerOfTen(guess) ? 1 : 0);
}

// Eight digits of value < 10^8 as ASCII, the first in the lowest byte: two halves of four digits,
// split into pairs and then into single digits in parallel, the divisions by 100 and 10 done as
// multiplications that are exact in these ranges (checked once for every value below 10^8).
[[gnu::always_inline]] inline std::uint64_t eightDigits(std::uint32_t value) {
    const std::uint64_t halves = (value / 10'000) | (std::uint64_t{value % 10'000} << 32);
    const std::uint64_t hundreds = ((halves * 10'486) >> 20) & 0x0000'007F'0000'007F;
    const std::uint64_t pairs = ((halves - 100 * hundreds) << 16) + hundreds;
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F'000F'000F'000F;
    return ((pairs - 10 * tens) << 8) + tens + 0x3030'3030'3030'3030;
}

// The library's layout of digits * 10^exponent.
char* layOut(char* out, Decimal decimal) {
    // The digits right-aligned in kMostDigits places, followed by zeros.
    char aligned[kMostDigits + kZeros.size()];
    const std::uint64_t high = decimal.digits / 100'000'000;
    const std::uint64_t low = decimal.digits % 100'000'000;
    aligned[0] = static_cast<char>('0' + high / 100'000'000);
    const std::uint64_t middleText = eightDigits(static_cast<std::uint32_t>(high % 100'000'000));
    const std::uint64_t lowText = eightDigits(static_cast<std::uint32_t>(low));
    std::memcpy(aligned + 1, &middleText, 8);
    std::memcpy(aligned + 9, &lowText, 8);
    std::memcpy(aligned + kMostDigits, kZeros.data(), kZeros.size());
    const int length = digitCount(decimal.digits);
    const char* digits = aligned + kMostDigits - length;
    const int point = length + decimal.exponent;  // digits before the decimal point

    if (length <= point && point <= kHighestPlainExponent) {  // ddd000.0
        std::memcpy(out, digits, 16);
        out[point] = '.';
        out[point + 1] = '0';
        return out + point + 2;
    }
    if (0 < point && point <= kHighestPlainExponent) {  // ddd.ddd
        std::memcpy(out, digits, 16);
        std::memcpy(out + point + 1, digits + point, kMostDigits);
        out[point] = '.';
        return out + length + 1;
    }
    if (kLowestPlainExponent < point && point <= 0) {        // 0.000ddd
        constexpr std::string_view kLeadingZeros = "0.000";  // as many as the exponent asks for
        std::copy_n(kLeadingZeros.data(), kLeadingZeros.size(), out);
        std::memcpy(out + 2 - point, digits, kMostDigits);
        return out + 2 - point + length;
    }
    out[0] = digits[0];  // d.ddde+XX, or de+XX
    out[1] = '.';
    std::memcpy(out + 2, digits + 1, 16);
    out += length > 1 ? length + 1 : 1;
    int exponent = point - 1;
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    if (exponent < 0) exponent = -exponent;  // two digits: a float's is within 45
    *out++ = static_cast<char>('0' + exponent / 10);
    *out++ = static_cast<char>('0' + exponent % 10);
    return out;
}

}  // namespace

char* write(char* out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    char* const start = out;
    if (bits >> 31) *out++ = '-';
    const std::uint32_t magnitude = bits & 0x7FFF'FFFF;
    if (magnitude == 0) {
        constexpr std::string_view kZero = "0.0";
        return std::copy_n(kZero.data(), kZero.size(), out);
    }
    Decimal decimal;
    if (!grisuDigits(magnitude, decimal)) {
        return nlohmann::detail::to_chars(start, start + kBufferSize, static_cast<double>(value));
    }
    return layOut(out, decimal);
}

}  // namespace ostrelle::json_float_text
