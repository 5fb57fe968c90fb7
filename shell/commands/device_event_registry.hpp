#pragma once
// The per-device events of the SDK go to the web views that attached the device. connect_device records
// its calling view here before it asks the SDK to attach, whatever the SDK answers; the runtime
// implements it (the record stays for the rest of the process). Called on the device worker.
#include <string>

namespace ostrelle::shell {

class DeviceEventRegistry {
public:
    virtual ~DeviceEventRegistry() = default;
    virtual void recordViewFor(const std::string& deviceId, const std::string& viewId) = 0;
};

}  // namespace ostrelle::shell
