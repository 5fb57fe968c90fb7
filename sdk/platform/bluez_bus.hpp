#pragma once
// One private connection to the system bus for talking to BlueZ, with a thread of its own that runs the
// signal handlers. Never touches GLib's default main context, so a GTK window in the same process is
// not involved.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ostrelle::platform {

// Owner of one GVariant reference.
struct GVariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// A D-Bus call that failed: the error's D-Bus name ("org.bluez.Error.Failed"; for errors of the bus library
// itself "timeout", "cancelled" or "closed") and its message.
struct BusCallError {
    std::string name;
    std::string message;
};

class BluezBus {
public:
    using Milliseconds = std::chrono::milliseconds;
    // Called on the bus thread: sender, object path, interface, signal name, parameters.
    using SignalHandler =
        std::function<void(const char* path, const char* interface, const char* signal, GVariant* parameters)>;

    // Connects to the bus at this address, or to the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the usual
    // socket) when it is empty. Throws BusCallError when there is no bus.
    static std::shared_ptr<BluezBus> connect(const std::string& address, Milliseconds wait);
    ~BluezBus();
    BluezBus(const BluezBus&) = delete;
    BluezBus& operator=(const BluezBus&) = delete;

    // A method call to org.bluez; throws BusCallError. The reply type may be null for any.
    VariantPtr call(const char* path, const char* interface, const char* method, GVariant* parameters,
                    const GVariantType* replyType, Milliseconds wait, GCancellable* cancellable = nullptr);
    // The same to another destination.
    VariantPtr callTo(const char* destination, const char* path, const char* interface, const char* method,
                      GVariant* parameters, const GVariantType* replyType, Milliseconds wait,
                      GCancellable* cancellable = nullptr);

    // Subscribes to signals of org.bluez (or of the bus itself when fromBus is true); any of interface,
    // signal and arg0 may be null for all. The handler runs on the bus thread.
    unsigned subscribe(const char* interface, const char* signal, const char* arg0, SignalHandler handler,
                       bool fromBus = false);
    // Once this returns the handler runs no more (called from a handler, the running call is the last).
    void unsubscribe(unsigned id);

    // Whether org.bluez has an owner on the bus now.
    bool bluezRunning(Milliseconds wait);
    bool closed() const;

private:
    BluezBus() = default;
    void runOnBusThread(const std::function<void()>& work);

    GDBusConnection* connection_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

// The error of a failed GDBus call in our terms.
BusCallError busCallError(const GError* error);

}  // namespace ostrelle::platform
