#pragma once
// The headsets the user can attach: the classic Bluetooth devices the system knows or finds, each
// with what the SDK knows of it (its connection status and chosen protocol). Built afresh on every
// call; the same manager makes recording folders.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth_platform.hpp"
#include "records/connection_status.hpp"

namespace ostrelle {

struct DeviceInfo {
    std::string id;                // "00:1A:7D:DA:71:13"
    std::string name;              // valid UTF-8; invalid bytes become U+FFFD
    std::string status;            // the connection's status text, or "disconnected"
    std::string protocol;          // the chosen protocol, or "ProtocolDrussel"
    std::string connection_state;  // NOLINT(readability-identifier-naming): a JSON key; always empty
    std::string os_status;         // NOLINT(readability-identifier-naming): a JSON key; "Connected" or "Not Connected"

    bool operator==(const DeviceInfo&) const = default;
};

// What the SDK knows about a device id: the status of its connection record (by default from the
// connections table) and its chosen protocol (none by default: "ProtocolDrussel").
struct DeviceKnowledge {
    std::function<std::optional<ConnectionStatus>(const std::string& deviceId)> connectionStatus;
    std::function<std::optional<std::string>(const std::string& deviceId)> chosenProtocol;
};

class DeviceManager {
public:
    virtual ~DeviceManager() = default;
    virtual std::vector<DeviceInfo> getDevices() = 0;
    virtual void createDirectory(const std::string& path) = 0;
};

class WindowsDeviceManager : public DeviceManager {
public:
    explicit WindowsDeviceManager(DeviceKnowledge knowledge = {},
                                  std::shared_ptr<platform::BluetoothPlatform> platform = nullptr);

    // In the order of the platform's enumeration; empty when it finds nothing or cannot search.
    std::vector<DeviceInfo> getDevices() override;
    // Creates the folder and its missing parents unless something already exists at the path.
    // Throws std::filesystem::filesystem_error, or std::runtime_error "Failed to create directory".
    void createDirectory(const std::string& path) override;

    DeviceInfo makeDeviceInfo(const platform::BluetoothDeviceRecord& record) const;

private:
    DeviceKnowledge knowledge_;
    std::shared_ptr<platform::BluetoothPlatform> platform_;  // null: the process's platform
};

std::unique_ptr<DeviceManager> createDeviceManager(DeviceKnowledge knowledge = {});

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string toValidUtf8(const std::string& bytes);

}  // namespace ostrelle
