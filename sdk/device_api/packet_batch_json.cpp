#include "device_api/packet_batch_json.hpp"

#include <variant>

#include <nlohmann/json.hpp>

#include "ostrelle_callbacks.h"

namespace ostrelle {

void fieldToJson(nlohmann::json& object, const std::string& key, const PacketField& field) {
    std::visit(
        [&](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, float>) {
                object[key] = static_cast<double>(value);
            } else {
                object[key] = value;
            }
        },
        field);
}

std::string buildPacketBatchJson(const std::vector<std::shared_ptr<Packet>>& packets) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& packet : packets) {
        if (!packet) continue;
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, value] : packet->toFieldMap()) fieldToJson(object, key, value);
        array.push_back(std::move(object));
    }
    return array.dump();
}

void sendSubscriberBatch(const std::string& deviceId, const std::vector<std::shared_ptr<Packet>>& packets) {
    const std::string text = buildPacketBatchJson(packets);
    on_device_data_update(deviceId.c_str(), text.c_str());
}

}  // namespace ostrelle
