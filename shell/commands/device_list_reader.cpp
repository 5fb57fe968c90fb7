/*
 * Turns device-list text into Device records and a Device back into JSON, with two parallel tables
 * fixing the field order for both directions. parseDeviceList first parses the whole text under a
 * callback that refuses repeated fields, then requires an array and converts its elements in
 * order, by name for an object and by position for an array. Parser errors and shape errors both
 * leave as DeviceListError, and the list is returned only once its last element has been
 * converted.
 */
#include "commands/device_list_reader.hpp"

#include <array>
#include <set>

namespace ostrelle::shell {

namespace {

using Json = nlohmann::json;

// The two tables are read with the same index, so entry i must mean the same field in both. Their
// order is also the element order of an array record and the member order toJson writes, so
// reordering them changes both formats.
constexpr std::array<std::string Device::*, 6> kFields = {
    &Device::id, &Device::name, &Device::status, &Device::protocol, &Device::connection_state, &Device::os_status};
constexpr std::array<const char*, 6> kFieldNames = {"id",       "name", "status", "protocol", "connection_state",
                                                    "os_status"};

bool isFieldName(const std::string& key) {
    for (const char* name : kFieldNames) {
        if (key == name) return true;
    }
    return false;
}

// Tests the type before get, because get on a number or null would throw the library's own
// exception, and parseDeviceList translates that only around the parse.
std::string fieldText(const Json& value, const char* field) {
    if (!value.is_string()) {
        throw DeviceListError(std::string("invalid type: ") + value.type_name() + ", expected a string for field `" +
                              field + "` of struct Device");
    }
    return value.get<std::string>();
}

Device deviceFromObject(const Json& record) {
    Device device;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const auto member = record.find(kFieldNames[i]);
        if (member == record.end()) {
            throw DeviceListError(std::string("missing field `") + kFieldNames[i] + "` in struct Device");
        }
        device.*kFields[i] = fieldText(*member, kFieldNames[i]);
    }
    return device;
}

Device deviceFromArray(const Json& record) {
    if (record.size() != kFields.size()) {
        throw DeviceListError("invalid length " + std::to_string(record.size()) +
                              ", expected struct Device with 6 elements");
    }
    Device device;
    for (std::size_t i = 0; i < kFields.size(); ++i) device.*kFields[i] = fieldText(record[i], kFieldNames[i]);
    return device;
}

// The reader keeps the last of two equal keys; a record naming one of its fields twice is refused
// instead, so the page never sees a value the SDK may not have meant.
Json parseRefusingRepeatedFields(std::string_view text) {
    // In [{"id":"a","x":{"id":"b"}}] the list raises the depth to 1, the record to 2 and x to 3,
    // so the inner id is not counted as a repeat of the record's own.
    int depth = 0;  // 1 inside the list, 2 inside one of its records
    std::set<std::string> recordKeys;
    const auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                ++depth;
                if (depth == 2) recordKeys.clear();
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end: --depth; break;
            case Json::parse_event_t::key:
                if (depth == 2 && parsed.is_string()) {
                    const auto& key = parsed.get_ref<const std::string&>();
                    if (isFieldName(key) && !recordKeys.insert(key).second) {
                        throw DeviceListError("duplicate field `" + key + "` in struct Device");
                    }
                }
                break;
            case Json::parse_event_t::value: break;
        }
        return true;
    };
    return Json::parse(text.begin(), text.end(), watch);
}

}  // namespace

nlohmann::ordered_json toJson(const Device& device) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < kFields.size(); ++i) object[kFieldNames[i]] = device.*kFields[i];
    return object;
}

std::vector<Device> parseDeviceList(std::string_view text) {
    Json list;
    try {
        // A DeviceListError thrown by the callback is not a Json::exception, so it passes the
        // handler below with its message unchanged.
        list = parseRefusingRepeatedFields(text);
    } catch (const Json::exception& error) {
        throw DeviceListError(error.what());
    }
    if (!list.is_array()) {
        throw DeviceListError(std::string("invalid type: ") + list.type_name() + ", expected a list of struct Device");
    }
    std::vector<Device> devices;
    devices.reserve(list.size());
    for (const Json& record : list) {
        if (record.is_object()) devices.push_back(deviceFromObject(record));
        else if (record.is_array()) devices.push_back(deviceFromArray(record));
        else throw DeviceListError(std::string("invalid type: ") + record.type_name() + ", expected struct Device");
    }
    return devices;
}

}  // namespace ostrelle::shell
