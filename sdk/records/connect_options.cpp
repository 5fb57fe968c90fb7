/*
 * Turns the page's JSON into connect options by laying accepted values over the defaults. Missing
 * or mistyped keys are passed over without an error, so one bad entry does not cost the others.
 */
#include "records/connect_options.hpp"

#include <nlohmann/json.hpp>

namespace ostrelle {
namespace {

// Just a JSON true or false counts; the number 1 or the text "true" leaves the target at its
// default.
void takeBool(const nlohmann::json& object, const char* key, bool& target) {
    const auto found = object.find(key);
    if (found != object.end() && found->is_boolean()) target = found->get<bool>();
}

// The returned pointer refers into the JSON object, so it must be used before that object changes
// or goes away.
const std::string* findString(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return found->get_ptr<const std::string*>();
}

}  // namespace

ConnectOptions ConnectOptions::fromJson(const nlohmann::json& value) {
    ConnectOptions options;
    if (!value.is_object()) return options;

    takeBool(value, "enableLsl", options.enableLsl);
    takeBool(value, "enableInterpolation", options.enableInterpolation);
    takeBool(value, "enableDcOffset", options.enableDcOffset);
    takeBool(value, "savePacketLossForAttachment", options.savePacketLossForAttachment);
    takeBool(value, "savePacketLossPerRecording", options.savePacketLossPerRecording);
    if (const auto* text = findString(value, "lslStreamName")) options.lslStreamName = *text;
    if (const auto* text = findString(value, "protocol")) options.protocol = *text;
    if (const auto* text = findString(value, "connectionType")) {
        // The comparison is exact: "BLE" or an empty text gives Rfcomm without an error.
        options.connectionType = *text == "ble" ? ConnectionType::Ble : ConnectionType::Rfcomm;
    }
    if (const auto* text = findString(value, "sessionType")) {
        options.sessionType = *text == "metrics" ? SessionType::Metrics : SessionType::Raw;
    }
    return options;
}

}  // namespace ostrelle
