#pragma once
// A private "system" bus with a mocked bluetoothd on it, bridged to a running headset simulator, for tests of
// code that talks to org.bluez (ostrelle_bluez.py describes the objects; system_bus.conf the bus).
//
// The constructor starts dbus-daemon in a fresh temporary folder and the mock (python3-dbusmock with our
// template, OSTRELLE_SIM_DIR set to the simulator's folder), and returns once org.bluez answers on the bus.
// Export busAddress() as DBUS_SYSTEM_BUS_ADDRESS for the code under test. The destructor stops both
// processes and removes the folder; the processes also end when the test program dies (parent-death signal),
// so a crashed test leaves none behind.
//
// Threads: one test thread uses an instance. Calls go through a GDBus connection of the fixture's own and wait
// at most callTimeout (or the given timeout).
#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace ostrelle_test {

// Owns one reference to a GVariant; null when the call returned nothing.
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A D-Bus call answered with an error: what() holds the message, name() the D-Bus error name
// ("org.bluez.Error.Failed", "org.freedesktop.DBus.Error.ServiceUnknown", ...).
class BusCallError : public std::runtime_error {
public:
    BusCallError(std::string name, const std::string& message)
        : std::runtime_error(name + ": " + message), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

class BluezMockBus {
public:
    static constexpr std::chrono::milliseconds kCallTimeout{20000};
    static constexpr const char* kAdapterPath = "/org/bluez/hci0";

    static constexpr std::chrono::milliseconds kHeadsetWait{30000};

    // simulatorFolder: where a running simulator serves its sockets. headsetWait bounds each of the mock's waits
    // for the headset (a call still unanswered then fails with org.bluez.Error.Failed). Throws
    // std::runtime_error (with the mock's output) when the bus or the mock does not come up.
    explicit BluezMockBus(std::string simulatorFolder, std::chrono::milliseconds headsetWait = kHeadsetWait);
    ~BluezMockBus();
    BluezMockBus(const BluezMockBus&) = delete;
    BluezMockBus& operator=(const BluezMockBus&) = delete;

    const std::string& busAddress() const { return busAddress_; }
    // The fixture's own connection to the bus (for calls and signal subscriptions of a test).
    GDBusConnection* connection() const { return connection_; }

    // bluetoothd leaving the bus (its name gone once this returns) and coming back (org.bluez answering).
    void stopBluetoothd();
    void startBluetoothd();
    bool bluetoothdRunning() const { return mockPid_ > 0; }
    // What the mock logged: its calls and what it did with the simulator.
    std::string bluetoothdLog() const;

    // A method call to org.bluez; parameters is floating or null (the call takes it). Throws BusCallError.
    VariantPtr call(const std::string& path, const std::string& interface, const std::string& method,
                    GVariant* parameters = nullptr, std::chrono::milliseconds timeout = kCallTimeout) const;

    // The control interface com.ostrelle.BluezMock.
    void refresh();
    void setResolveServices(const std::string& address, bool resolve);
    void setPaired(const std::string& address, bool paired);
    void removeAdapter();
    void addAdapter();
    void setBlocked(bool blocked);
    std::string lastWriteType(const std::string& characteristicPath);

    // "/org/bluez/hci0/dev_02_0E_57_00_00_01" for "02:0E:57:00:00:01".
    static std::string devicePath(const std::string& address);

private:
    void startBus();
    void shutDown();
    bool nameHasOwner(const char* name) const;
    void stopProcess(pid_t& pid) const;

    std::string simulatorFolder_;
    std::chrono::milliseconds headsetWait_;
    std::string folder_;
    std::string busAddress_;
    pid_t busPid_ = -1;
    pid_t mockPid_ = -1;
    GDBusConnection* connection_ = nullptr;
};

}  // namespace ostrelle_test
