/*
 * Passes Bluetooth characteristic calls to the SDK by device id. Arguments go through toCText
 * first, and the results stay in local strings so that the c_str() pointers hold for the whole SDK
 * call. Listing also parses and checks the SDK's text, while writing and subscribing return the
 * SDK's answer as a bool.
 */
#include "commands/ble_characteristics.hpp"

#include <string>

#include "commands/command_error.hpp"
#include "commands/sdk_text.hpp"
#include "device_api.h"
#include "device_api/device_list.hpp"  // toValidUtf8
#include "files/settings_file.hpp"

namespace ostrelle::shell {

nlohmann::json getBleCharacteristics(std::string_view deviceId) {
    const std::string id = toCText(deviceId);
    // The SDK keeps this text until its next call: copy it at once, never free it.
    const char* listed = device_api_get_ble_characteristics(id.c_str());
    if (listed == nullptr) return nlohmann::json::array();
    std::string text(listed);
    // Text that toValidUtf8 would change becomes an empty list, whereas text that is not JSON is
    // refused below.
    if (toValidUtf8(text) != text) text = "[]";
    nlohmann::json list;
    try {
        list = parseSettingsJson(text);  // bounded nesting: the list goes back out as JSON text
    } catch (const nlohmann::json::exception& error) {
        throw CommandError(error.what());
    }
    // Valid JSON may still be no list: {} is refused with "invalid type: object, expected a list
    // of characteristics".
    if (!list.is_array()) {
        throw CommandError(std::string("invalid type: ") + list.type_name() + ", expected a list of characteristics");
    }
    return list;
}

bool bleWriteCharacteristic(std::string_view deviceId, std::string_view charUuid,
                            const std::vector<std::uint8_t>& bytes) {
    const std::string id = toCText(deviceId);
    const std::string uuid = toCText(charUuid);
    // The SDK takes the bytes as one text, with no separate length.
    const std::string bytesText = toCText(byteListText(bytes));
    return device_api_ble_write_characteristic(id.c_str(), uuid.c_str(), bytesText.c_str());
}

bool bleSubscribeCharacteristic(std::string_view deviceId, std::string_view charUuid) {
    const std::string id = toCText(deviceId);
    const std::string uuid = toCText(charUuid);
    return device_api_ble_subscribe_characteristic(id.c_str(), uuid.c_str());
}

}  // namespace ostrelle::shell
