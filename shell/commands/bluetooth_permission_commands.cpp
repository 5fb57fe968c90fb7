// The page's Bluetooth permission commands. Linux asks no per-application permission: the SDK answers
// from the state of the machine's radio (the status and the request may wait on the Bluetooth service,
// so both run on the device worker), and the settings are the desktop's own Bluetooth settings, started
// on a pool worker.
#include <string>

#include "commands/bluetooth_settings_launcher.hpp"
#include "commands/command_table.hpp"
#include "device_api.h"

namespace ostrelle::shell {

void addBluetoothPermissionCommands(CommandTable& table) {
    table.add(
        "get_bluetooth_permission_status",
        [](const CommandInvocation&) -> nlohmann::ordered_json {
            return std::string(device_api_bluetooth_permission_status());
        },
        CommandThread::Device);
    // Whether the radio came on shows in the next status.
    table.add(
        "request_bluetooth_permission",
        [](const CommandInvocation&) -> nlohmann::ordered_json {
            device_api_request_bluetooth_permission();
            return nullptr;
        },
        CommandThread::Device);
    table.add(
        "open_bluetooth_settings",
        [](const CommandInvocation&) -> nlohmann::ordered_json {
            openBluetoothSettings();
            return nullptr;
        },
        CommandThread::Pool);
}

}  // namespace ostrelle::shell
