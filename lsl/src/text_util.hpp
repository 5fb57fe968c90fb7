#pragma once
// Small text helpers of the wire formats.
#include <string>
#include <string_view>

namespace ostrelle::lsl {

// Without leading and trailing spaces, tabs, CR and LF.
inline std::string_view trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A double in the classic locale with 16 significant digits, decimal point and trailing zeros kept.
std::string formatDouble(double value);

}  // namespace ostrelle::lsl
