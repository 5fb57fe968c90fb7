#pragma once
// What closing the main window does first: stops the recording of every recording headset and
// detaches every headset with a connection (any status but "disconnected": one still connecting or
// failed as well), so no headset is left streaming or recording, and no connection thread running,
// once the app is gone. Progress goes to standard error only, one line per message; nothing here can
// keep the window open.
//
// Written over any device source with getDevices(), stopRecording(id) and disconnect(id), where a
// failing operation throws CommandError with its text (DeviceApiState in the app).
#include <functional>
#include <string>
#include <string_view>

#include "commands/command_error.hpp"
#include "commands/console_line.hpp"

namespace ostrelle::shell {

using LineWriter = std::function<void(const std::string& line)>;

template <typename Devices>
void cleanupDevicesOnClose(
    Devices& devices, const LineWriter& write = [](const std::string& line) { writeConsoleLine(stderr, line); }) {
    write("Window close requested, performing device cleanup...");
    for (const auto& device : devices.getDevices()) {
        if (device.status == "disconnected") continue;
        write("Cleaning up device: " + device.id + " (status: " + device.status + ")");
        if (device.status == "recording") {
            try {
                devices.stopRecording(device.id);  // false counts as done: the recording has ended either way
                write("Stopped recording for device: " + device.id);
            } catch (const CommandError& error) {
                write("Error stopping recording: " + std::string(error.what()));
            }
        }
        try {
            devices.disconnect(device.id);
            write("Successfully disconnected device: " + device.id);
        } catch (const CommandError& error) {
            write("Error disconnecting device: " + std::string(error.what()));
        }
    }
    write("Device cleanup completed, allowing window to close");
}

}  // namespace ostrelle::shell
