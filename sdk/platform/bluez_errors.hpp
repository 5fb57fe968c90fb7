#pragma once
// What a failed BlueZ call means to the Bluetooth LE layer: a GATT status the caller reads, or a
// PlatformError it must raise (the link is gone, our wait ran out, the write needs access again).
#include "platform/ble_device.hpp"
#include "platform/bluez_bus.hpp"
#include "platform/platform_error.hpp"

namespace ostrelle::platform::bluez {

// The GATT status of a failed operation; raises PlatformError where the failure is not a status.
GattStatus gattStatusOf(const BusCallError& failure);
// The PlatformError of a failed call that has no status to report.
PlatformError platformErrorOf(const BusCallError& failure);

}  // namespace ostrelle::platform::bluez
