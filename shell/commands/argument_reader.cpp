/*
 * Checks a call's arguments and copies them out of its JSON object. The getters, apart from
 * optionalText, start with required, which refuses a missing key, and then test the type where
 * they expect one. Refusals end in refuse, which throws, so code after a failed check does not
 * run. Results are copies and do not depend on the page's object.
 */
#include "commands/argument_reader.hpp"

#include "commands/command_error.hpp"

namespace ostrelle::shell {

std::string ArgumentReader::text(std::string_view key) const {
    const nlohmann::json& found = required(key);
    if (!found.is_string()) refuseType(key, found, "a string");
    return found.get<std::string>();
}

std::optional<std::string> ArgumentReader::optionalText(std::string_view key) const {
    const auto found = args_.find(key);
    // Null is tested before the type, so null counts as absent while 5 is refused.
    if (found == args_.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) refuseType(key, *found, "a string");
    return found->get<std::string>();
}

nlohmann::json ArgumentReader::value(std::string_view key) const { return required(key); }

nlohmann::json ArgumentReader::object(std::string_view key) const {
    const nlohmann::json& found = required(key);
    if (!found.is_object()) refuseType(key, found, "an object");
    return found;
}

std::vector<std::uint8_t> ArgumentReader::byteList(std::string_view key) const {
    const nlohmann::json& found = required(key);
    if (!found.is_array()) refuseType(key, found, "a list of byte values");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(found.size());
    for (const nlohmann::json& element : found) {
        // Only whole numbers: 1.0, true or "1" are refused like 256 and -1.
        const bool whole = element.is_number_unsigned() || element.is_number_integer();
        // whole comes first because get would throw the library's own error on a string and cut
        // 1.9 down to 1. An unsigned value too big for int64_t turns negative, as
        // 18446744073709551615 becomes -1, and is refused as well.
        if (!whole || element.get<std::int64_t>() < 0 || element.get<std::int64_t>() > 255) {
            refuse(key, "invalid value: " + element.dump() + ", expected a whole number from 0 to 255");
        }
        bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
    }
    return bytes;
}

const nlohmann::json& ArgumentReader::required(std::string_view key) const {
    const auto found = args_.find(key);
    // refuse does not return, so found is dereferenced only when the key exists.
    if (found == args_.end()) refuse(key, "command " + command_ + " missing required key " + std::string(key));
    return *found;
}

void ArgumentReader::refuse(std::string_view key, const std::string& reason) const {
    throw CommandError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason);
}

// For a text argument given as 5, the reason reads "invalid type: number, expected a string".
void ArgumentReader::refuseType(std::string_view key, const nlohmann::json& found, std::string_view expected) const {
    refuse(key, "invalid type: " + std::string(found.type_name()) + ", expected " + std::string(expected));
}

}  // namespace ostrelle::shell
