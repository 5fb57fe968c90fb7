#pragma once
// The shell's holder of the SDK's device API: one mutex serialises the SDK calls of the device
// commands and of the window-close clean-up. Argument texts are checked and copied before the mutex is
// taken; every text the SDK hands back is copied and freed before the operation returns.
//
// Threads: any; in the app the device worker (the device commands) and, once that has stopped, the
// GTK thread (the window-close clean-up). Each operation takes mutex_ for its one SDK call (get_devices
// until the list is read) and no other lock of the shell while it holds it; the device worker's lock is
// never held around it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/device_list_reader.hpp"
#include "device_api.h"

namespace ostrelle::shell {

class DeviceApiState {
public:
    explicit DeviceApiState(DeviceApiHandle handle) : handle_(handle) {}
    // The last share gone: the SDK ends every connection and destroys its device API.
    ~DeviceApiState();
    DeviceApiState(const DeviceApiState&) = delete;
    DeviceApiState& operator=(const DeviceApiState&) = delete;

    // Never fails: an SDK failure or an unreadable list gives an empty list (the latter with a line
    // on standard error). Invalid UTF-8 in the SDK's text becomes U+FFFD.
    std::vector<Device> getDevices();

    // The operations below throw CommandError for an argument holding a NUL, before the SDK is reached.
    bool connect(std::string_view deviceId, const nlohmann::json& options);
    bool disconnect(std::string_view deviceId);
    bool startRecording(std::string_view deviceId, std::string_view path, std::string_view sessionName);
    bool stopRecording(std::string_view deviceId);
    bool setProtocol(std::string_view deviceId, std::string_view protocol);
    // Throws CommandError "Failed to set module directory" when the SDK refuses.
    void setModuleDirectory(std::string_view directory);
    // A null device id when none is given. Throws CommandError "Failed to run command" when the SDK
    // refuses or gives no result text.
    void runCommand(std::optional<std::string_view> deviceId, std::string_view command,
                    const std::vector<std::uint8_t>& args);

private:
    std::mutex mutex_;
    DeviceApiHandle handle_;
};

}  // namespace ostrelle::shell
