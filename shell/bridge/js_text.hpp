#pragma once
// JSON and script texts bound for the page. Everything is ASCII-escaped: characters above U+007E
// become \uXXXX (surrogate pairs beyond U+FFFF), so a script is plain ASCII and holds no
// U+2028/U+2029 line breaks; invalid UTF-8 in a string becomes U+FFFD.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrelle::shell {

std::string jsonText(const nlohmann::json& value);
std::string jsonText(const nlohmann::ordered_json& value);

// The script that hands one event to the page: window.__ostrelleBridge.receive({...}).
// `payloadJson` is the payload's JSON text as jsonText() writes it.
std::string eventScript(std::string_view event, std::string_view payloadJson);

}  // namespace ostrelle::shell
