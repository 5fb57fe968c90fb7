#include "ostrelle_sim/config.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace ostrelle::sim {

using nlohmann::json;

const char* familyName(Family family) {
    switch (family) {
        case Family::Strova: return "strova";
        case Family::Pavik: return "pavik";
        case Family::Drussel: return "drussel";
    }
    return "strova";
}

Family parseFamily(const std::string& text) {
    for (Family family : {Family::Strova, Family::Pavik, Family::Drussel})
        if (text == familyName(family)) return family;
    throw std::invalid_argument("unknown family \"" + text + "\" (strova, pavik or drussel)");
}

std::string formatAddress(std::uint64_t address) {
    return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", (address >> 40) & 0xFF, (address >> 32) & 0xFF,
                       (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

std::uint64_t parseAddress(const std::string& text) {
    std::uint64_t value = 0;
    int digits = 0;
    for (char c : text) {
        if (c == ':' || c == '-') continue;
        int nibble = -1;
        if (c >= '0' && c <= '9') nibble = c - '0';
        else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
        if (nibble < 0 || ++digits > 12) throw std::invalid_argument("bad address \"" + text + "\"");
        value = (value << 4) | static_cast<std::uint64_t>(nibble);
    }
    if (digits != 12) throw std::invalid_argument("bad address \"" + text + "\"");
    return value;
}

namespace {

template <typename T>
void read(const json& object, const char* key, T& target) {
    const auto it = object.find(key);
    if (it == object.end()) return;
    try {
        target = it->get<T>();
    } catch (const json::exception&) {
        throw std::invalid_argument(std::string("member \"") + key + "\" has the wrong type");
    }
}

CommandSelection parseSelection(const json& value, const char* key) {
    CommandSelection selection;
    if (value.is_string() && value.get<std::string>() == "all") {
        selection.all = true;
        return selection;
    }
    if (!value.is_array()) throw std::invalid_argument(std::string("member \"") + key + "\" must be \"all\" or a list");
    for (const json& entry : value) {
        if (entry.is_number_unsigned()) {
            selection.keys.insert(entry.get<CommandKey>());
        } else if (entry.is_string()) {
            selection.keys.insert(static_cast<CommandKey>(std::stoul(entry.get<std::string>(), nullptr, 16)));
        } else {
            throw std::invalid_argument(std::string("member \"") + key + "\" lists a value that is no command key");
        }
    }
    return selection;
}

HeadsetConfig parseHeadset(const json& object) {
    if (!object.is_object()) throw std::invalid_argument("a headset must be an object");
    HeadsetConfig config;
    std::string family = "strova";
    read(object, "family", family);
    config.family = parseFamily(family);
    std::string address;
    read(object, "address", address);
    config.address = parseAddress(address);
    read(object, "name", config.name);
    if (const auto bytes = object.find("name_bytes"); bytes != object.end()) {
        std::vector<std::uint8_t> raw;
        read(object, "name_bytes", raw);
        config.name.assign(raw.begin(), raw.end());
    }
    read(object, "os_connected", config.osConnected);
    read(object, "rfcomm", config.rfcomm);
    read(object, "ble", config.ble);
    if (config.ble && config.family != Family::Strova) throw std::invalid_argument("only the strova family speaks Bluetooth LE");
    read(object, "command_channel", config.commandChannel);
    read(object, "data_channel", config.dataChannel);
    read(object, "battery", config.batteryLevel);
    read(object, "connected_count", config.connectedCount);
    read(object, "firmware", config.firmwareVersion);
    read(object, "seed", config.seed);
    read(object, "clock_seconds", config.clockSeconds);
    read(object, "utc_offset_minutes", config.utcOffsetMinutes);
    read(object, "paired", config.paired);
    read(object, "metrics_rate_hz", config.metricsRateHz);
    read(object, "chunk_payload", config.chunkPayload);
    read(object, "session_id", config.sessionId);
    read(object, "session_stored", config.sessionStored);
    if (config.metricsRateHz <= 0) throw std::invalid_argument("member \"metrics_rate_hz\" must be positive");
    if (const auto faults = object.find("faults"); faults != object.end()) config.faults = parseFaults(*faults);
    return config;
}

}  // namespace

Faults parseFaults(const json& object, Faults faults) {
    if (!object.is_object()) throw std::invalid_argument("\"faults\" must be an object");
    read(object, "drop_every", faults.dropEvery);
    read(object, "corrupt_every", faults.corruptEvery);
    read(object, "split_frames", faults.splitFrames);
    read(object, "split_responses", faults.splitResponses);
    read(object, "frame_delay_every", faults.delayEvery);
    std::int64_t frameDelay = faults.frameDelay.count();
    read(object, "frame_delay_ms", frameDelay);
    faults.frameDelay = std::chrono::milliseconds(frameDelay);
    std::int64_t delay = faults.responseDelay.count();
    read(object, "response_delay_ms", delay);
    faults.responseDelay = std::chrono::milliseconds(delay);
    if (const auto it = object.find("withhold"); it != object.end()) faults.withhold = parseSelection(*it, "withhold");
    if (const auto it = object.find("fail"); it != object.end()) faults.fail = parseSelection(*it, "fail");
    read(object, "close_after_frames", faults.closeAfterFrames);
    read(object, "refuse_channels", faults.refusedChannels);
    read(object, "already_streaming", faults.alreadyStreaming);
    read(object, "gatt_write_status", faults.gattWriteStatus);
    read(object, "descriptor_write_status", faults.descriptorWriteStatus);
    read(object, "require_access", faults.requireAccess);
    read(object, "pairing_fails", faults.pairingFails);
    read(object, "silent_link", faults.silentLink);
    return faults;
}

SimulatorConfig parseSimulatorConfig(const json& description) {
    if (!description.is_object() || !description.contains("headsets") || !description["headsets"].is_array())
        throw std::invalid_argument("the description must be an object with a \"headsets\" list");
    SimulatorConfig config;
    std::set<std::uint64_t> addresses;
    for (const json& headset : description["headsets"]) {
        config.headsets.push_back(parseHeadset(headset));
        if (!addresses.insert(config.headsets.back().address).second)
            throw std::invalid_argument("address " + formatAddress(config.headsets.back().address) + " is used twice");
    }
    return config;
}

SimulatorConfig defaultSimulatorConfig() {
    SimulatorConfig config;
    HeadsetConfig strova;
    strova.family = Family::Strova;
    strova.address = 0x020E57000001;
    strova.name = "Strova Tessel";
    strova.seed = 1;
    HeadsetConfig pavik;
    pavik.family = Family::Pavik;
    pavik.address = 0x020E57000002;
    pavik.name = "Pavik";
    pavik.seed = 2;
    HeadsetConfig drussel;
    drussel.family = Family::Drussel;
    drussel.address = 0x020E57000003;
    drussel.name = "Drussel";
    drussel.seed = 3;
    HeadsetConfig strovaBle = strova;
    strovaBle.address = 0x020E57000004;
    strovaBle.rfcomm = false;
    strovaBle.ble = true;
    strovaBle.seed = 4;
    config.headsets = {strova, pavik, drussel, strovaBle};
    return config;
}

json describeHeadset(const HeadsetConfig& config) {
    return json{{"family", familyName(config.family)},
                {"address", formatAddress(config.address)},
                {"name_bytes", std::vector<std::uint8_t>(config.name.begin(), config.name.end())},
                {"os_connected", config.osConnected},
                {"rfcomm", config.rfcomm},
                {"ble", config.ble},
                {"command_channel", config.commandChannel},
                {"data_channel", config.effectiveDataChannel()}};
}

}  // namespace ostrelle::sim
