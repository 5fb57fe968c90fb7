#pragma once
// The Bluetooth services the transport codes against: the device list, RFCOMM connect, Bluetooth LE devices.
// OSTRELLE_BLUETOOTH selects the backend: "bluez" (real headsets through BlueZ; the default) or "sim" (simulated
// headsets).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ble_device.hpp"
#include "platform/platform_error.hpp"
#include "platform/socket_handle.hpp"
#include "platform/timings.hpp"

namespace ostrelle::platform {

struct BluetoothDeviceRecord {
    std::uint64_t address = 0;  // 48 bits, the first text pair in bits 40-47
    std::string name;           // bytes as the device reports them; not necessarily valid UTF-8
    bool connected = false;     // connected as far as the operating system knows
};

// A Bluetooth radio of this machine and what it can do.
struct BluetoothAdapterInfo {
    bool lowEnergySupported = false;
    bool centralRoleSupported = false;
};

// Whether the machine's Bluetooth can be used now, as far as this application can tell.
enum class RadioState {
    Ready,       // a radio is there and powered
    PoweredOff,  // a radio is there, switched off; powerOnRadio may switch it on
    Unavailable  // no radio, a blocked one, or no Bluetooth service
};

struct RfcommConnection {
    SocketHandle socket;  // connected stream socket; use poll, recv, send (MSG_NOSIGNAL), shutdown
    int error = 0;        // errno value when the connect failed
    bool connected() const { return socket.valid(); }
};

class BluetoothPlatform {
public:
    virtual ~BluetoothPlatform() = default;
    virtual const PlatformTimings& timings() const = 0;
    // Known and nearby classic devices; empty when none or when the backend has no radio.
    virtual std::vector<BluetoothDeviceRecord> listDevices() = 0;
    // The machine's Bluetooth radios, first the default one; empty when the backend knows of none.
    virtual std::vector<BluetoothAdapterInfo> adapters() { return {}; }
    virtual RadioState radioState() { return RadioState::Ready; }
    // Switches the default radio on; true when it is on afterwards.
    virtual bool powerOnRadio() { return radioState() == RadioState::Ready; }
    // One RFCOMM channel of a device, connected or with the reason it is not.
    virtual RfcommConnection connectRfcomm(std::uint64_t address, int channel) = 0;
    // Null when no LE device answers at this address; PlatformError when the backend fails.
    virtual std::unique_ptr<BleDevice> openBleDevice(std::uint64_t address) = 0;
};

// The process's backend, made on first use from the environment (OSTRELLE_BLUETOOTH, OSTRELLE_SIM_DIR).
std::shared_ptr<BluetoothPlatform> bluetoothPlatform();
// Replaces the process's backend (tests, or a shell that wants other timings); null returns to the default.
void setBluetoothPlatform(std::shared_ptr<BluetoothPlatform> platform);
// A backend as the environment asks for it, with the given timings.
std::shared_ptr<BluetoothPlatform> makeBluetoothPlatformFromEnvironment(const PlatformTimings& timings = {});

}  // namespace ostrelle::platform
