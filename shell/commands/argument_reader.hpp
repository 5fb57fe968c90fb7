#pragma once
// Takes the arguments of one call out of the page's argument object by key. A missing key or a value
// of the wrong type throws CommandError "invalid args `{key}` for command `{command}`: {reason}", so a
// body that reads its arguments first, in its table order, reports the first bad one and changes nothing.
// Extra keys are ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrelle::shell {

class ArgumentReader {
public:
    // args must be a JSON object.
    ArgumentReader(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

    std::string text(std::string_view key) const;
    // Absent for a missing key and for null.
    std::optional<std::string> optionalText(std::string_view key) const;
    // Any JSON value, null included; the key must be there.
    nlohmann::json value(std::string_view key) const;
    nlohmann::json object(std::string_view key) const;
    // A JSON array of whole numbers from 0 to 255; anything else refuses the whole call.
    std::vector<std::uint8_t> byteList(std::string_view key) const;

private:
    const nlohmann::json& required(std::string_view key) const;
    [[noreturn]] void refuse(std::string_view key, const std::string& reason) const;
    [[noreturn]] void refuseType(std::string_view key, const nlohmann::json& found, std::string_view expected) const;

    std::string command_;
    const nlohmann::json& args_;
};

}  // namespace ostrelle::shell
