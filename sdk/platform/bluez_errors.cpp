/*
 * Sorts failed BlueZ calls by error name, and for two of the names by message too, into GATT
 * statuses or raised errors.
 */
#include "platform/bluez_errors.hpp"

namespace ostrelle::platform::bluez {

namespace {

// The first two names come from the bus library, the others from D-Bus itself. "timeout" is absent
// because it has a code of its own.
bool linkGone(const BusCallError& failure) {
    return failure.name == "cancelled" || failure.name == "closed" ||
           failure.name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
           failure.name == "org.freedesktop.DBus.Error.NoReply" ||
           failure.name == "org.freedesktop.DBus.Error.Disconnected";
}

}  // namespace

PlatformError platformErrorOf(const BusCallError& failure) {
    if (failure.name == "timeout") return {error_code::kTimeout, "BlueZ did not answer in time"};
    if (linkGone(failure)) return {error_code::kDeviceNotConnected, "the device link is closed (" + failure.name + ")"};
    // The message must match in full: NotPermitted with any other text ends as kFailure.
    if (failure.name == "org.bluez.Error.NotPermitted" && failure.message == "Not paired")
        return {error_code::kInsufficientEncryption, "the device needs pairing: " + failure.message};
    return {error_code::kFailure, failure.name + ": " + failure.message};
}

GattStatus gattStatusOf(const BusCallError& failure) {
    // These are exactly the failures that platformErrorOf gives a code other than kFailure, so the
    // two lists must change together.
    if (failure.name == "timeout" || linkGone(failure) ||
        (failure.name == "org.bluez.Error.NotPermitted" && failure.message == "Not paired"))
        throw platformErrorOf(failure);
    if (failure.name == "org.bluez.Error.NotAuthorized") return GattStatus::AccessDenied;
    // The generic Failed counts as Unreachable only with the text "Not connected"; with another
    // text it becomes ProtocolError.
    if (failure.name == "org.bluez.Error.NotConnected" || failure.name == "org.freedesktop.DBus.Error.UnknownObject" ||
        (failure.name == "org.bluez.Error.Failed" && failure.message == "Not connected"))
        return GattStatus::Unreachable;
    return GattStatus::ProtocolError;
}

}  // namespace ostrelle::platform::bluez
