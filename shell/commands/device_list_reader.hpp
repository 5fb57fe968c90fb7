#pragma once
// The SDK's device-list text read strictly into the records the page gets.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrelle::shell {

// One listed headset, its six texts in the order the page receives them.
struct Device {
    std::string id;
    std::string name;
    std::string status;
    std::string protocol;
    std::string connection_state;  // NOLINT(readability-identifier-naming): the device list's JSON key
    std::string os_status;         // NOLINT(readability-identifier-naming): the device list's JSON key

    bool operator==(const Device&) const = default;
};

// The JSON object of the device with its members in field order.
nlohmann::ordered_json toJson(const Device& device);

// Reads a JSON array (only JSON whitespace may follow) whose every element is either an object with the
// six string members, none repeated (other members are ignored), or an array of exactly six strings in
// field order. Any violation fails the whole list: throws DeviceListError naming "struct Device".
class DeviceListError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
std::vector<Device> parseDeviceList(std::string_view text);

}  // namespace ostrelle::shell
