#pragma once
// Which protocol family the user chose for each device id. Entries are replaced, never removed: a
// choice outlives the device's connections.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ostrelle {

class DeviceProtocols {
public:
    static DeviceProtocols& instance();

    void set(const std::string& deviceId, const std::string& protocolName);
    std::optional<std::string> get(const std::string& deviceId) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> names_;
};

}  // namespace ostrelle
