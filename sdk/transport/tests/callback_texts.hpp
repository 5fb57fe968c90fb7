#pragma once
// What the shell was told, read back from the recorded callbacks as plain texts.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrelle_test/recorded_callbacks.hpp"

namespace ostrelle::test {

// The contents of the device status lines, in order.
inline std::vector<std::string> statusTexts() {
    std::vector<std::string> texts;
    for (const auto& call : ostrelle_test::RecordedCallbacks::instance().callsTo("on_device_status_update")) {
        texts.push_back(nlohmann::json::parse(call.text).at("content").get<std::string>());
    }
    return texts;
}

// Notifications as "type: message", in order.
inline std::vector<std::string> notificationTexts() {
    std::vector<std::string> texts;
    for (const auto& call : ostrelle_test::RecordedCallbacks::instance().callsTo("on_notification")) {
        const auto json = nlohmann::json::parse(call.text);
        texts.push_back(json.at("type").get<std::string>() + ": " + json.at("message").get<std::string>());
    }
    return texts;
}

}  // namespace ostrelle::test
