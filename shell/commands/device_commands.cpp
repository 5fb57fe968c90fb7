// The device commands over the SDK's device API: the list, attaching and detaching, recording, the
// module folder, headset commands and the Bluetooth LE characteristics. Each may wait on a headset
// (a detach up to the command wait, a recording's stop its pause), so all run on the device worker,
// one at a time in the order the page sent them.
#include "commands/ble_characteristics.hpp"
#include "commands/command_table.hpp"

namespace ostrelle::shell {

namespace {

using Json = nlohmann::ordered_json;

DeviceApiState& deviceApi(const CommandInvocation& call) { return *call.context.deviceApi; }

void addDeviceCommand(CommandTable& table, std::string name, CommandBody body) {
    table.add(std::move(name), std::move(body), CommandThread::Device);
}

}  // namespace

void addDeviceCommands(CommandTable& table) {
    addDeviceCommand(table, "get_devices", [](const CommandInvocation& call) {
        Json list = Json::array();
        for (const Device& device : deviceApi(call).getDevices()) list.push_back(toJson(device));
        return list;
    });
    addDeviceCommand(table, "connect_device", [](const CommandInvocation& call) -> Json {
        const std::string deviceId = call.args.text("deviceId");
        const nlohmann::json options = call.args.object("options");
        // The calling view receives the device's events, also when the SDK refuses the attachment.
        call.context.deviceEvents->recordViewFor(deviceId, call.caller.viewId);
        return deviceApi(call).connect(deviceId, options);
    });
    addDeviceCommand(table, "disconnect_device", [](const CommandInvocation& call) -> Json {
        const std::string deviceId = call.args.text("deviceId");
        return deviceApi(call).disconnect(deviceId);
    });
    addDeviceCommand(table, "start_recording", [](const CommandInvocation& call) -> Json {
        const std::string deviceId = call.args.text("deviceId");
        const std::string path = call.args.text("path");
        const std::string sessionName = call.args.text("sessionName");
        return deviceApi(call).startRecording(deviceId, path, sessionName);
    });
    addDeviceCommand(table, "stop_recording", [](const CommandInvocation& call) -> Json {
        const std::string deviceId = call.args.text("deviceId");
        return deviceApi(call).stopRecording(deviceId);
    });
    addDeviceCommand(table, "set_module_directory", [](const CommandInvocation& call) -> Json {
        const std::string directory = call.args.text("directory");
        deviceApi(call).setModuleDirectory(directory);
        return nullptr;
    });
    addDeviceCommand(table, "run_device_command", [](const CommandInvocation& call) -> Json {
        const std::optional<std::string> deviceId = call.args.optionalText("deviceId");
        const std::string command = call.args.text("command");
        const std::vector<std::uint8_t> args = call.args.byteList("args");
        deviceApi(call).runCommand(deviceId ? std::optional<std::string_view>(*deviceId) : std::nullopt, command, args);
        return "";
    });
    addDeviceCommand(table, "set_device_protocol", [](const CommandInvocation& call) -> Json {
        const std::string deviceId = call.args.text("deviceId");
        const std::string protocol = call.args.text("protocol");
        return deviceApi(call).setProtocol(deviceId, protocol);
    });
    addDeviceCommand(table, "get_ble_characteristics", [](const CommandInvocation& call) {
        const std::string deviceId = call.args.text("deviceId");
        return Json(getBleCharacteristics(deviceId));
    });
    addDeviceCommand(table, "ble_write_characteristic", [](const CommandInvocation& call) -> Json {
        const std::string deviceId = call.args.text("deviceId");
        const std::string charUuid = call.args.text("charUuid");
        const std::vector<std::uint8_t> bytes = call.args.byteList("bytes");
        return bleWriteCharacteristic(deviceId, charUuid, bytes);
    });
    addDeviceCommand(table, "ble_subscribe_characteristic", [](const CommandInvocation& call) -> Json {
        const std::string deviceId = call.args.text("deviceId");
        const std::string charUuid = call.args.text("charUuid");
        return bleSubscribeCharacteristic(deviceId, charUuid);
    });
}

}  // namespace ostrelle::shell
