/*
 * Reads typed values from a command's JSON arguments and checks them strictly, with no conversion
 * between types. Each reader fetches the value, tests its JSON type and only then extracts it;
 * failures go through `refuse`, which gives them one common wording.
 */
#include "services/service_arguments.hpp"

#include "commands/command_error.hpp"

namespace ostrelle::shell {
namespace {

[[noreturn]] void refuse(std::string_view command, std::string_view key, const std::string& reason) {
    throw CommandError("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason);
}

// Names the JSON type that was found, not its value: text given for a flag reads "invalid type:
// string, expected a boolean".
[[noreturn]] void refuseType(std::string_view command, std::string_view key, const nlohmann::json& found,
                             std::string_view expected) {
    refuse(command, key, "invalid type: " + std::string(found.type_name()) + ", expected " + std::string(expected));
}

}  // namespace

// Numbers, text and null are refused rather than read as true or false.
bool flagArgument(const ArgumentReader& args, std::string_view command, std::string_view key) {
    const nlohmann::json found = args.value(key);
    if (!found.is_boolean()) refuseType(command, key, found, "a boolean");
    return found.get<bool>();
}

int wholeNumberArgument(const ArgumentReader& args, std::string_view command, std::string_view key, int lowest,
                        int highest) {
    const nlohmann::json found = args.value(key);
    // Goes by how the number is written: 3 passes, 3.0 is a floating-point value and is refused.
    if (!found.is_number_integer()) refuseType(command, key, found, "a whole number");
    const auto number = found.get<std::int64_t>();
    // Both bounds are allowed. The test runs on 64 bits, before narrowing: 5000000000 cast to int
    // first would become 705032704.
    if (number < lowest || number > highest) {
        refuse(command, key,
               "invalid value: " + found.dump() + ", expected a whole number from " + std::to_string(lowest) + " to " +
                   std::to_string(highest));
    }
    return static_cast<int>(number);
}

std::vector<std::string> textListArgument(const ArgumentReader& args, std::string_view command, std::string_view key) {
    const nlohmann::json found = args.value(key);
    if (!found.is_array()) refuseType(command, key, found, "a list of strings");
    std::vector<std::string> texts;
    for (const nlohmann::json& element : found) {
        // One wrong element refuses the whole list, and the message gives that element's type; an
        // empty list is accepted.
        if (!element.is_string()) refuseType(command, key, element, "a list of strings");
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

}  // namespace ostrelle::shell
