/*
 * Holds one process-wide map from device id to chosen protocol name, with set and get taking the
 * same mutex.
 */
#include "device_api/device_protocols.hpp"

namespace ostrelle {

DeviceProtocols& DeviceProtocols::instance() {
    static DeviceProtocols table;
    return table;
}

// A second choice for the same id overwrites the first.
void DeviceProtocols::set(const std::string& deviceId, const std::string& protocolName) {
    std::lock_guard lock(mutex_);
    names_[deviceId] = protocolName;
}

// Returns a copy, so the result stays valid after the lock is released.
std::optional<std::string> DeviceProtocols::get(const std::string& deviceId) const {
    std::lock_guard lock(mutex_);
    const auto found = names_.find(deviceId);
    if (found == names_.end()) return std::nullopt;
    return found->second;
}

}  // namespace ostrelle
