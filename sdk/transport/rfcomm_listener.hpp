#pragma once
// The listener of every connection over classic Bluetooth RFCOMM (in log texts "WindowsRawListener"):
// the two-byte families send commands on their data channel and answer in its stream; the main
// model has a command channel of its own.
#include <memory>
#include <string>

#include "platform/bluetooth_platform.hpp"
#include "transport/bluetooth_client.hpp"
#include "transport/listener.hpp"

namespace ostrelle {

class WindowsListener : public Listener {
public:
    explicit WindowsListener(std::shared_ptr<QuorvaneProtocol> protocol,
                             std::shared_ptr<platform::BluetoothPlatform> platform = platform::bluetoothPlatform());
    ~WindowsListener() override;

    bool isStreaming() const override;
    bool closeChannels() override;
    bool openDataChannel(const std::string& deviceId, Connection& connection, DataCallback callback) override;
    CommandResult sendCommand(const std::vector<std::uint8_t>& command) override;
    // False when no command channel from 1 to 30 accepted the connection.
    bool openCommandChannel(Connection& connection) override;

private:
    std::string protocolName_;
    std::unique_ptr<BluetoothClient> client_;
};

}  // namespace ostrelle
