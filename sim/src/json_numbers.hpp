#pragma once
// Numbers read from description files and control requests, refused unless the target type holds them:
// a JSON number is a double or a 64-bit integer, and casting one that does not fit (1e10 into an
// unsigned 32-bit member, 84460E0 minutes into 16 bits, 2.5 into a count) is undefined behaviour.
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

// The value as a T, or std::invalid_argument naming the member and the range it must fall in.
template <typename T>
T numberAs(const nlohmann::json& value, const std::string& member) {
    static_assert(kIsCheckedNumber<T>);
    const auto refuse = [&](const std::string& what) {
        return std::invalid_argument("member \"" + member + "\" must be " + what);
    };
    if (!value.is_number()) throw std::invalid_argument("member \"" + member + "\" has the wrong type");
    if constexpr (std::is_floating_point_v<T>) {
        const double number = value.get<double>();
        const double largest = static_cast<double>(std::numeric_limits<T>::max());
        if (!std::isfinite(number) || number > largest || number < -largest) {
            throw refuse("a finite number within ±" + std::to_string(largest));
        }
        return static_cast<T>(number);
    } else {
        const std::string range = "a whole number from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
                                  std::to_string(std::numeric_limits<T>::max());
        if (value.is_number_float()) {
            const double number = value.get<double>();
            // Compared as long double, in which both ends of every 64-bit range are exact.
            const long double wide = number;
            if (!std::isfinite(number) || std::trunc(number) != number ||
                wide < static_cast<long double>(std::numeric_limits<T>::min()) ||
                wide > static_cast<long double>(std::numeric_limits<T>::max())) {
                throw refuse(range);
            }
            return static_cast<T>(number);
        }
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) throw refuse(range);
            return static_cast<T>(number);
        }
        const auto number = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<T>::max()) throw refuse(range);
        } else {
            if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max()) throw refuse(range);
        }
        return static_cast<T>(number);
    }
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
        if (!value.is_array()) throw std::invalid_argument("member \"" + member + "\" has the wrong type");
        std::vector<T> items;
        for (const auto& item : value) items.push_back(CheckedValue<T>::from(item, member));
        return items;
    }
};
template <typename T>
struct CheckedValue<std::set<T>> {
    static std::set<T> from(const nlohmann::json& value, const std::string& member) {
        if (!value.is_array()) throw std::invalid_argument("member \"" + member + "\" has the wrong type");
        std::set<T> items;
        for (const auto& item : value) items.insert(CheckedValue<T>::from(item, member));
        return items;
    }
};

}  // namespace ostrelle::sim
