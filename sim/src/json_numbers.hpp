#pragma once
// Numbers read from description files and control requests, refused unless the member's range holds them:
// a JSON number is a double or a 64-bit integer, and casting one that does not fit (1e10 into an
// unsigned 32-bit member, 84460E0 minutes into 16 bits, 2.5 into a count) is undefined behaviour.
// Two kinds of refusal: "has the wrong type" when the JSON value is no number at all, "must be a ...
// number from A to B" when it is a number outside the member's range (or not whole where it must be).
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrelle::sim {

template <typename T>
inline constexpr bool kIsCheckedNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// The values a member takes, both ends included.
template <typename T>
struct NumberRange {
    T lowest = std::numeric_limits<T>::lowest();
    T highest = std::numeric_limits<T>::max();
};

inline std::invalid_argument wrongType(const std::string& member, const std::string& expected) {
    return std::invalid_argument("member \"" + member + "\" has the wrong type (" + expected + " is expected)");
}

// A number as a person writes it: whole numbers without a fraction, others in plain decimals (0.000001).
template <typename T>
std::string rangeEndText(T value) {
    if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else {
        char text[512];
        const auto written =
            std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed);
        return std::string(text, written.ptr);
    }
}

template <typename T>
std::invalid_argument outOfRange(const std::string& member, NumberRange<T> range) {
    const char* kind = std::is_integral_v<T> ? "a whole number" : "a number";
    return std::invalid_argument("member \"" + member + "\" must be " + kind + " from " + rangeEndText(range.lowest) +
                                 " to " + rangeEndText(range.highest));
}

// The value as a T within the range, or std::invalid_argument naming the member (and the range).
template <typename T>
T numberIn(const nlohmann::json& value, const std::string& member, NumberRange<T> range) {
    static_assert(kIsCheckedNumber<T>);
    if (!value.is_number()) throw wrongType(member, "a number");
    if constexpr (std::is_floating_point_v<T>) {
        const double number = value.get<double>();
        // Written so that NaN and the infinities (which the JSON parser never makes, but a caller may) fail too.
        if (!(number >= static_cast<double>(range.lowest) && number <= static_cast<double>(range.highest)))
            throw outOfRange(member, range);
        return static_cast<T>(number);
    } else {
        // Compared as long double, in which both ends of every 64-bit range are exact.
        const auto lowest = static_cast<long double>(range.lowest);
        const auto highest = static_cast<long double>(range.highest);
        if (value.is_number_float()) {
            const double number = value.get<double>();
            const long double wide = number;
            if (!std::isfinite(number) || std::trunc(number) != number || wide < lowest || wide > highest)
                throw outOfRange(member, range);
            return static_cast<T>(number);
        }
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (static_cast<long double>(number) < lowest || static_cast<long double>(number) > highest)
                throw outOfRange(member, range);
            return static_cast<T>(number);
        }
        const auto number = value.get<std::int64_t>();
        if (static_cast<long double>(number) < lowest || static_cast<long double>(number) > highest)
            throw outOfRange(member, range);
        return static_cast<T>(number);
    }
}

// The value as a T: any number its type holds.
template <typename T>
T numberAs(const nlohmann::json& value, const std::string& member) {
    return numberIn<T>(value, member, NumberRange<T>{});
}

// A JSON value as T: numbers checked as above, also inside lists and sets; anything else as the JSON
// library reads it.
template <typename T>
struct CheckedValue {
    static T from(const nlohmann::json& value, const std::string& member) {
        if constexpr (kIsCheckedNumber<T>) {
            return numberAs<T>(value, member);
        } else {
            return value.get<T>();
        }
    }
};
template <typename T>
struct CheckedValue<std::vector<T>> {
    static std::vector<T> from(const nlohmann::json& value, const std::string& member) {
        if (!value.is_array()) throw wrongType(member, "a list");
        std::vector<T> items;
        for (const auto& item : value) items.push_back(CheckedValue<T>::from(item, member));
        return items;
    }
};
template <typename T>
struct CheckedValue<std::set<T>> {
    static std::set<T> from(const nlohmann::json& value, const std::string& member) {
        if (!value.is_array()) throw wrongType(member, "a list");
        std::set<T> items;
        for (const auto& item : value) items.insert(CheckedValue<T>::from(item, member));
        return items;
    }
};

}  // namespace ostrelle::sim
