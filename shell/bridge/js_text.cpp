/*
 * Writes JSON values and event scripts as text for the page.
 */
#include "bridge/js_text.hpp"

namespace ostrelle::shell {

std::string jsonText(const nlohmann::json& value) {
    // Indent -1 keeps the text on one line, true escapes non-ASCII, and replace keeps dump from
    // throwing on invalid UTF-8.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string jsonText(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string eventScript(std::string_view event, std::string_view payloadJson) {
    std::string script = "window.__ostrelleBridge.receive({\"event\":";
    script += jsonText(nlohmann::json(std::string(event)));
    script += ",\"payload\":";
    // Inserted unquoted, so the payload {"a":1} reaches receive as an object, not as a string.
    script += payloadJson;
    script += "});";
    return script;
}

}  // namespace ostrelle::shell
