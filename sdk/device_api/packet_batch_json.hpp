#pragma once
// The text of one packet batch for the page: a compact JSON array with one object per non-null
// packet, members sorted by key, floats widened to double; the text nlohmann::json's dump() gives.
#include <memory>
#include <string>
#include <vector>

#include "protocols/packet.hpp"

namespace ostrelle {

// Throws the JSON library's error for a text that is not valid UTF-8.
std::string buildPacketBatchJson(const std::vector<std::shared_ptr<Packet>>& packets);
// Builds the batch text and hands it to on_device_data_update; lets errors reach the caller.
void sendSubscriberBatch(const std::string& deviceId, const std::vector<std::shared_ptr<Packet>>& packets);

}  // namespace ostrelle
