#pragma once
// Opens the desktop's own Bluetooth settings through its launcher (GIO's desktop entries), picking
// among the Bluetooth settings applications that Linux desktops install.
//
// Threads: any. Looking the entries up reads the applications folders, so the command that calls this
// runs on a pool worker, not on the GTK thread.
#include <string_view>

namespace ostrelle::shell {

inline constexpr std::string_view kNoBluetoothSettingsFound =
    "No Bluetooth settings application found; open your desktop's Bluetooth settings or use bluetoothctl";

// Starts the first installed settings application that the current desktop (XDG_CURRENT_DESKTOP) shows,
// else the first installed one, and returns once it is started, not once its window is open. Throws
// CommandError kNoBluetoothSettingsFound when none is installed, or "Could not start <name>: <reason>".
void openBluetoothSettings();

}  // namespace ostrelle::shell
