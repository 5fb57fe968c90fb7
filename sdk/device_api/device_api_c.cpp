// The flat device interface: argument checks, text and JSON conversions, then the device API object
// or, for the characteristic functions, the listener of the device's connection, and for the Bluetooth
// permission functions, the radio of the process's Bluetooth platform.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "c_boundary.hpp"
#include "device_api.h"
#include "device_api/device_api_impl.hpp"
#include "logging/logger.hpp"
#include "platform/bluetooth_platform.hpp"
#include "records/connection_table.hpp"
#include "transport/listener.hpp"

using ostrelle::guarded;

namespace {

// Owned here, created by device_api_get_instance and deleted by device_api_destroy. Kept as the
// concrete type, while handles carry the address of its DeviceApi base.
ostrelle::DeviceApiImpl* singleton = nullptr;

// Valid only for handles from device_api_get_instance, which converts to DeviceApi* before the
// cast; casting the concrete pointer directly could give a different address.
ostrelle::DeviceApi* apiOf(DeviceApiHandle handle) { return reinterpret_cast<ostrelle::DeviceApi*>(handle); }

// A malloc'd copy for an out-parameter; null when the allocation failed.
char* mallocCopy(const std::string& text) {
    // The extra byte holds the terminating zero, so even empty text yields an allocation. Memory
    // from malloc must be released with free, not delete.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// With no devices the text is "[]". dump throws on text that is not valid UTF-8, so a device name
// with such bytes makes the whole call fail through the guard.
std::string deviceListText(const std::vector<ostrelle::DeviceInfo>& devices) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& device : devices) {
        list.push_back({{"connection_state", device.connection_state},
                        {"id", device.id},
                        {"name", device.name},
                        {"os_status", device.os_status},
                        {"protocol", device.protocol},
                        {"status", device.status}});
    }
    return list.dump();
}

// Writes the bytes as decimal numbers without spaces: 1 and 255 give "[1,255]", no bytes give
// "[]".
std::string commandResultText(const std::vector<std::uint8_t>& bytes) {
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) text += ",";
        text += std::to_string(bytes[i]);
    }
    return text + "]";
}

// The low 8 bits of a number's integer part (a fraction truncated toward zero, so 2.9 gives 2,
// 256 gives 0 and -1 gives 255); true 1, false 0. Any other element throws the JSON library's
// type error ("type must be number, but is ...").
std::uint8_t byteOf(const nlohmann::json& element) {
    if (element.is_boolean()) return element.get<bool>() ? 1 : 0;
    // Tested before the signed case because is_number_integer is also true for unsigned numbers.
    // The cast keeps the value modulo 256, so 300 gives 44.
    if (element.is_number_unsigned()) return static_cast<std::uint8_t>(element.get<std::uint64_t>());
    if (element.is_number_integer()) return static_cast<std::uint8_t>(element.get<std::int64_t>());
    // fmod is exact, so even a value beyond every integer type keeps its true low bits.
    double lowBits = std::fmod(std::trunc(element.get<double>()), 256.0);
    // fmod takes the sign of its first operand: -1.5 is truncated to -1, stays -1 and becomes 255
    // here. The result then lies between 0 and 255, which the cast below needs, since converting a
    // double outside the target's range is undefined.
    if (lowBits < 0) lowBits += 256.0;
    return static_cast<std::uint8_t>(lowBits);
}

// Keeps the order of the elements. The first one that is neither a number nor a boolean throws, so
// the caller gets no partial list.
std::vector<std::uint8_t> bytesOf(const nlohmann::json& array) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(array.size());
    for (const auto& element : array) bytes.push_back(byteOf(element));
    return bytes;
}

// A platform failure as a standard exception, so that the guard reports its message.
template <class Body>
auto withPlatformErrorText(Body&& body) {
    try {
        return body();
    } catch (const ostrelle::platform::PlatformError& error) {
        // The guard prints what() for standard exceptions only; left as it was, the platform's
        // message would be lost.
        throw std::runtime_error(error.message());
    }
}

// Linux asks no per-application permission for Bluetooth: what the page calls the permission is whether
// the radio can be used, and switching it on is what asking for the permission can do.
const char* permissionStatusText(ostrelle::platform::RadioState state) {
    // Unavailable, like any value outside the listed states, ends at "denied" below.
    switch (state) {
        case ostrelle::platform::RadioState::Ready: return "granted";
        case ostrelle::platform::RadioState::PoweredOff: return "not_determined";
        case ostrelle::platform::RadioState::Unavailable: break;
    }
    return "denied";
}

}  // namespace

extern "C" {

// The first call creates the object and later calls return the same one until device_api_destroy;
// a handle from before that must not be used again. If the constructor throws, singleton stays
// null and the next call tries again.
DeviceApiHandle device_api_get_instance(void) {
    // The failure value is written as a typed handle because guarded takes its return type from
    // it; a bare nullptr would deduce the wrong type.
    return guarded("device_api_get_instance", DeviceApiHandle{nullptr}, [] {
        if (singleton == nullptr) singleton = new ostrelle::DeviceApiImpl();
        return reinterpret_cast<DeviceApiHandle>(static_cast<ostrelle::DeviceApi*>(singleton));
    });
}

void device_api_destroy(void) {
    // The pointer is cleared before the destructor runs, and deleting null does nothing, so a
    // second call has no effect. The destructor joins the connection threads, so this can block
    // for a while.
    guarded("device_api_destroy", [] { delete std::exchange(singleton, nullptr); });
}

// The length leaves out the terminating zero. A null argument or an exception while the list is
// built leaves both outputs untouched; a failed allocation sets the JSON pointer to null. On
// success the caller owns the text.
bool device_api_get_devices(DeviceApiHandle api, char** out_json, int32_t* out_length) {
    if (api == nullptr || out_json == nullptr || out_length == nullptr) return false;
    return guarded("device_api_get_devices", false, [&] {
        const std::string text = deviceListText(apiOf(api)->getDevices());
        *out_length = static_cast<int32_t>(text.size());
        *out_json = mallocCopy(text);
        return *out_json != nullptr;
    });
}

// True means that the streamers were set up and the connection thread was started, not that the
// headset has answered; the connecting itself happens on that thread.
bool device_api_connect(DeviceApiHandle api, const char* device_id, const char* options_json) {
    if (api == nullptr || device_id == nullptr || options_json == nullptr) return false;
    const std::string text = options_json;
    // Options are mandatory: empty text or a bare "{}" is refused before any parsing and leaves an
    // existing connection as it is.
    if (text.empty() || text == "{}") return false;
    return guarded("device_api_connect", false, [&] {
        nlohmann::json value;
        try {
            value = nlohmann::json::parse(text);
        } catch (const nlohmann::json::parse_error& error) {
            // Malformed JSON is reported here with its own message. Other exceptions, such as one
            // thrown while the options are read from the value, go to the guard.
            std::cerr << "Error parsing options JSON: " << error.what() << std::endl;
            return false;
        }
        return apiOf(api)->connect(device_id, ostrelle::ConnectOptions::fromJson(value));
    });
}

// Blocks until the device's connection thread has ended, after stopping a recording still in
// progress. A device without a connection record gives false.
bool device_api_disconnect(DeviceApiHandle api, const char* device_id) {
    if (api == nullptr || device_id == nullptr) return false;
    return guarded("device_api_disconnect", false, [&] { return apiOf(api)->disconnect(device_id); });
}

bool device_api_start_recording(DeviceApiHandle api, const char* device_id, const char* path,
                                const char* session_name) {
    // Only null is refused here; empty text is passed on to the device API.
    if (api == nullptr || device_id == nullptr || path == nullptr || session_name == nullptr) return false;
    return guarded("device_api_start_recording", false,
                   [&] { return apiOf(api)->startRecording(device_id, path, session_name); });
}

bool device_api_stop_recording(DeviceApiHandle api, const char* device_id) {
    if (api == nullptr || device_id == nullptr) return false;
    return guarded("device_api_stop_recording", false, [&] { return apiOf(api)->stopRecording(device_id); });
}

bool device_api_set_module_directory(DeviceApiHandle api, const char* directory) {
    if (api == nullptr || directory == nullptr) return false;
    return guarded("device_api_set_module_directory", false, [&] { return apiOf(api)->setModuleDirectory(directory); });
}

// Stores the choice for the device without touching a running connection; it is read at the next
// connect. A protocol named in the connect options replaces it, and a name without a factory falls
// back to the default protocol.
bool device_api_set_protocol(DeviceApiHandle api, const char* device_id, const char* protocol) {
    if (api == nullptr || device_id == nullptr || protocol == nullptr) return false;
    return guarded("device_api_set_protocol", false, [&] { return apiOf(api)->setProtocol(device_id, protocol); });
}

// The unnamed text argument is ignored and the command gets an empty byte list. The caller owns
// the result on success.
bool device_api_run_command(DeviceApiHandle api, const char* device_id, const char* command, const char*,
                            char** out_result) {
    if (api == nullptr || command == nullptr || out_result == nullptr) return false;
    return guarded("device_api_run_command", false, [&] {
        *out_result = mallocCopy(commandResultText(apiOf(api)->runCommand(device_id, command, {})));
        return *out_result != nullptr;
    });
}

const char* device_api_get_ble_characteristics(const char* device_id) {
    // Never deleted, so the text stays usable while static objects are destroyed at exit. The
    // caller must copy it before any thread calls this function again and must not free it.
    static std::string* slot = new std::string("[]");  // the SDK's text, valid until the next call
    static std::mutex slotMutex;
    std::lock_guard lock(slotMutex);
    guarded("device_api_get_ble_characteristics", [&] {
        // Stays empty for a null device id or a device without a listener, and both then yield
        // "[]". The shared pointer keeps the listener alive during the call even if the device is
        // disconnected meanwhile.
        std::shared_ptr<ostrelle::Listener> listener;
        if (device_id != nullptr) listener = ostrelle::ConnectionTable::instance().listenerOf(device_id);
        *slot = listener ? listener->getCharacteristicsJson() : "[]";
    });
    return slot->c_str();
}

bool device_api_ble_write_characteristic(const char* device_id, const char* char_uuid, const char* bytes_json) {
    if (device_id == nullptr || char_uuid == nullptr || bytes_json == nullptr) return false;
    const auto write = [&] {
        const auto listener = ostrelle::ConnectionTable::instance().listenerOf(device_id);
        if (!listener) {
            ostrelle::logInfo("device_api_ble_write_characteristic: device not found");
            return false;
        }
        // Malformed JSON throws and ends in the error handler below, while valid JSON of another
        // kind, such as an object, is refused by the next check.
        const nlohmann::json value = nlohmann::json::parse(bytes_json);
        if (!value.is_array()) {
            ostrelle::logInfo("device_api_ble_write_characteristic: bytes_json is not an array");
            return false;
        }
        // The whole list is converted before anything is written, so one bad element means that no
        // byte is sent. "[1, 2.9, true, -1]" becomes 1, 2, 1, 255.
        const std::vector<std::uint8_t> bytes = bytesOf(value);
        ostrelle::logDebug("device_api_ble_write_characteristic: writing " + std::to_string(bytes.size()) +
                           " bytes to characteristic");
        return listener->writeCharacteristic(char_uuid, bytes);
    };
    // A refused byte list or a failed write goes to the SDK's log; anything else to standard error.
    return ostrelle::guardedCall(write, [](const ostrelle::CaughtError& error) noexcept {
        if (error.what == nullptr) {
            ostrelle::reportOnStandardError("device_api_ble_write_characteristic", error);
        } else {
            // The handler is noexcept, so an exception from building or logging this message would
            // end the process; the inner guard stops it.
            guarded("device_api_ble_write_characteristic", [&] {
                ostrelle::logInfo(std::string("device_api_ble_write_characteristic exception: ") + error.what);
            });
        }
        return false;
    });
}

// The listener is registered by the connection thread, so shortly after a successful
// device_api_connect the device may still count as not found.
bool device_api_ble_subscribe_characteristic(const char* device_id, const char* char_uuid) {
    if (device_id == nullptr || char_uuid == nullptr) return false;
    return guarded("device_api_ble_subscribe_characteristic", false, [&] {
        const auto listener = ostrelle::ConnectionTable::instance().listenerOf(device_id);
        if (!listener) {
            ostrelle::logInfo("device_api_ble_subscribe_characteristic: device not found");
            return false;
        }
        ostrelle::logDebug("device_api_ble_subscribe_characteristic: subscribing to characteristic");
        return listener->subscribeCharacteristic(char_uuid);
    });
}

// The text returned is a string literal: it stays valid and must not be freed. A platform failure
// also reads as "denied", after its message went to standard error.
const char* device_api_bluetooth_permission_status(void) {
    return guarded("device_api_bluetooth_permission_status", "denied", [] {
        return withPlatformErrorText(
            [] { return permissionStatusText(ostrelle::platform::bluetoothPlatform()->radioState()); });
    });
}

// Tries to switch the radio on and passes on the platform's answer; a platform failure is reported
// and gives false.
bool device_api_request_bluetooth_permission(void) {
    return guarded("device_api_request_bluetooth_permission", false, [] {
        return withPlatformErrorText([] { return ostrelle::platform::bluetoothPlatform()->powerOnRadio(); });
    });
}

}  // extern "C"
