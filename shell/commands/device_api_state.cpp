/*
 * Puts the SDK's C calls behind C++ types. An operation turns its arguments into C texts, takes
 * the mutex, makes its one call and passes the SDK's bool back or turns a refusal into a
 * CommandError. Texts that the SDK allocates go straight into an SdkText, so they are released on
 * every path, exceptions included.
 */
#include "commands/device_api_state.hpp"

#include <iostream>
#include <string>

#include "commands/command_error.hpp"
#include "commands/sdk_text.hpp"
#include "device_api/device_list.hpp"  // toValidUtf8

namespace ostrelle::shell {

// Takes no lock, so no other thread may still be inside an operation when the last share goes.
DeviceApiState::~DeviceApiState() { device_api_destroy(); }

std::vector<Device> DeviceApiState::getDevices() {
    // Declared before text, so the SDK's text is released while the mutex is still held.
    const std::lock_guard lock(mutex_);
    char* raw = nullptr;
    std::int32_t length = 0;
    const bool listed = device_api_get_devices(handle_, &raw, &length);
    const SdkText text(raw);  // freed whatever the answer
    // The sign is tested before the cast below, where a length of -1 would become a huge size_t.
    if (!listed || !text || length < 0) return {};
    const std::string copy = toValidUtf8(std::string(text.get(), static_cast<std::size_t>(length)));
    try {
        return parseDeviceList(copy);
    } catch (const DeviceListError& error) {
        std::cerr << ("Error parsing devices JSON: " + std::string(error.what()) + "\n") << std::flush;
        return {};
    }
}

bool DeviceApiState::connect(std::string_view deviceId, const nlohmann::json& options) {
    const std::string id = toCText(deviceId);
    const std::string optionsText = toCText(options.dump());
    const std::lock_guard lock(mutex_);
    return device_api_connect(handle_, id.c_str(), optionsText.c_str());
}

bool DeviceApiState::disconnect(std::string_view deviceId) {
    const std::string id = toCText(deviceId);
    const std::lock_guard lock(mutex_);
    return device_api_disconnect(handle_, id.c_str());
}

bool DeviceApiState::startRecording(std::string_view deviceId, std::string_view path, std::string_view sessionName) {
    const std::string id = toCText(deviceId);
    const std::string folder = toCText(path);
    const std::string session = toCText(sessionName);
    const std::lock_guard lock(mutex_);
    return device_api_start_recording(handle_, id.c_str(), folder.c_str(), session.c_str());
}

// A refusal comes back as false; an exception here means that the id could not be turned into a C
// text.
bool DeviceApiState::stopRecording(std::string_view deviceId) {
    const std::string id = toCText(deviceId);
    const std::lock_guard lock(mutex_);
    return device_api_stop_recording(handle_, id.c_str());
}

bool DeviceApiState::setProtocol(std::string_view deviceId, std::string_view protocol) {
    const std::string id = toCText(deviceId);
    const std::string name = toCText(protocol);
    const std::lock_guard lock(mutex_);
    return device_api_set_protocol(handle_, id.c_str(), name.c_str());
}

void DeviceApiState::setModuleDirectory(std::string_view directory) {
    const std::string folder = toCText(directory);
    const std::lock_guard lock(mutex_);
    if (!device_api_set_module_directory(handle_, folder.c_str())) {
        throw CommandError("Failed to set module directory");
    }
}

void DeviceApiState::runCommand(std::optional<std::string_view> deviceId, std::string_view command,
                                const std::vector<std::uint8_t>& args) {
    // No id reaches the SDK as a null pointer, while an empty id reaches it as "", so the two stay
    // distinct.
    const std::optional<std::string> id = deviceId ? std::optional(toCText(*deviceId)) : std::nullopt;
    const std::string commandText = toCText(command);
    const std::string argsText = toCText(byteListText(args));
    char* raw = nullptr;
    bool ran = false;
    {
        // The block ends the lock right after the call; raw is local, so checking and releasing
        // the result need no mutex.
        const std::lock_guard lock(mutex_);
        ran = device_api_run_command(handle_, id ? id->c_str() : nullptr, commandText.c_str(), argsText.c_str(), &raw);
    }
    const SdkText result(raw);  // the result bytes are not handed on; the text is only released
    if (!ran || !result) throw CommandError("Failed to run command");
}

}  // namespace ostrelle::shell
