/*
 * Answers the application's Bluetooth questions by asking BlueZ for a fresh object listing on each
 * query and turning it into records, adapter roles, a radio state or an opened LE device. Queries
 * go through objects(), which gets a connection from bus() and reports failures through
 * tellUnavailable. The cached connection and the last told reason share one mutex, held for short
 * reads and writes and not during D-Bus calls. Opening an LE device falls back to a scan when the
 * listing has no entry for the address. RFCOMM connections bypass D-Bus altogether.
 */
#include "platform/bluez_bluetooth_platform.hpp"

#include <algorithm>
#include <condition_variable>
#include <iostream>

#include "logging/logger.hpp"
#include "platform/bluez_ble_device.hpp"
#include "platform/bluez_bus.hpp"
#include "platform/bluez_errors.hpp"
#include "platform/rfcomm_socket_connect.hpp"

namespace ostrelle::platform {

namespace {

// The expected reply type makes GDBus reject a reply of another shape, so that case raises
// BusCallError here instead of reaching readObjects.
VariantPtr managedObjects(BluezBus& bus, std::chrono::milliseconds wait) {
    return bus.call("/", bluez::kObjectManagerInterface, "GetManagedObjects", nullptr,
                    G_VARIANT_TYPE("(a{oa{sa{sv}}})"), wait);
}

// Points into the given listing, so the caller must keep that listing alive while it uses the
// adapter; null when there are no adapters.
const bluez::Adapter* defaultAdapter(const bluez::Objects& objects) {
    return objects.adapters.empty() ? nullptr : &objects.adapters.front();
}

}  // namespace

BluezBluetoothPlatform::BluezBluetoothPlatform(PlatformTimings timings, std::string busAddress)
    : timings_(timings), busAddress_(std::move(busAddress)) {}

BluezBluetoothPlatform::~BluezBluetoothPlatform() = default;

void BluezBluetoothPlatform::tellUnavailable(const std::string& reason) {
    {
        // The lock covers just the comparison and the store, so the log and standard error are
        // written without holding up other callers.
        std::lock_guard lock(mutex_);
        if (toldReason_ == reason) return;
        toldReason_ = reason;
    }
    logInfo("Bluetooth: " + reason);
    std::cerr << "ostrelle: Bluetooth: " << reason << std::endl;
}

void BluezBluetoothPlatform::tellAvailable() {
    // Forgetting the reason lets the same trouble be told again if it comes back after a good
    // listing.
    std::lock_guard lock(mutex_);
    toldReason_.clear();
}

std::shared_ptr<BluezBus> BluezBluetoothPlatform::bus() {
    {
        // The lock ends before connecting: the connect may take the whole wait, and
        // tellUnavailable in the catch below takes the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        if (bus_ && !bus_->closed()) return bus_;
    }
    try {
        auto bus = BluezBus::connect(busAddress_, timings_.deviceListWait);
        std::lock_guard lock(mutex_);
        bus_ = bus;
        return bus;
    } catch (const BusCallError& failure) {
        tellUnavailable("cannot reach the system bus (" + failure.message +
                        "); real headsets need D-Bus and bluetoothd running (or set OSTRELLE_BLUETOOTH=sim for "
                        "simulated headsets)");
        return nullptr;
    }
}

// Hands back the connection along with the listing, so a caller's follow-up call uses the bus the
// paths came from. A listing without adapters is still returned, so callers check for that
// separately from nullopt.
std::optional<bluez::Objects> BluezBluetoothPlatform::objects(std::shared_ptr<BluezBus>& bus) {
    bus = this->bus();
    if (!bus) return std::nullopt;
    try {
        bluez::Objects objects = bluez::readObjects(managedObjects(*bus, timings_.deviceListWait).get());
        if (objects.adapters.empty())
            tellUnavailable("no Bluetooth adapter found; plug one in, or unblock it with \"rfkill unblock bluetooth\"");
        else tellAvailable();
        return objects;
    } catch (const BusCallError& failure) {
        // Calls are sent without auto-start, so a stopped bluetoothd shows up as one of these bus
        // errors and gets its own advice; other errors are told with their name and message.
        if (failure.name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
            failure.name == "org.freedesktop.DBus.Error.NameHasNoOwner")
            tellUnavailable(
                "the Bluetooth service is not running; start it (for example \"sudo systemctl start bluetooth\")");
        else tellUnavailable("BlueZ did not list its devices (" + failure.name + ": " + failure.message + ")");
        return std::nullopt;
    }
}

std::vector<BluetoothDeviceRecord> BluezBluetoothPlatform::listDevices() {
    std::vector<BluetoothDeviceRecord> records;
    std::shared_ptr<BluezBus> bus;
    const auto found = objects(bus);
    if (!found || found->adapters.empty()) return records;
    for (const bluez::Device& device : found->devices) {
        // Devices BlueZ merely saw in a scan, or knows without pairing, are left out.
        if (!device.paired) continue;
        // Two adapters may know one headset: it is listed once.
        if (std::any_of(records.begin(), records.end(),
                        [&](const BluetoothDeviceRecord& record) { return record.address == device.address; }))
            continue;
        records.push_back(BluetoothDeviceRecord{device.address, device.name, device.connected});
    }
    return records;
}

std::vector<BluetoothAdapterInfo> BluezBluetoothPlatform::adapters() {
    std::vector<BluetoothAdapterInfo> result;
    std::shared_ptr<BluezBus> bus;
    const auto found = objects(bus);
    if (!found) return result;
    for (const bluez::Adapter& adapter : found->adapters) {
        const auto has = [&](const char* role) {
            return std::find(adapter.roles.begin(), adapter.roles.end(), role) != adapter.roles.end();
        };
        // The first value is true with either role, the second just with "central": an adapter
        // with only "peripheral" gives {true, false}, one without roles {false, false}.
        result.push_back(BluetoothAdapterInfo{has("central") || has("peripheral"), has("central")});
    }
    return result;
}

RadioState BluezBluetoothPlatform::radioState() {
    std::shared_ptr<BluezBus> bus;
    const auto found = objects(bus);
    const bluez::Adapter* adapter = found ? defaultAdapter(*found) : nullptr;
    // Blocked is tested before powered, so a blocked adapter reports Unavailable and not
    // PoweredOff, which powerOnRadio would be expected to cure.
    if (!adapter || adapter->blocked) return RadioState::Unavailable;
    return adapter->powered ? RadioState::Ready : RadioState::PoweredOff;
}

bool BluezBluetoothPlatform::powerOnRadio() {
    std::shared_ptr<BluezBus> bus;
    const auto found = objects(bus);
    const bluez::Adapter* adapter = found ? defaultAdapter(*found) : nullptr;
    // A non-null adapter also proves that objects() filled in bus, which the Set call below relies
    // on.
    if (!adapter) return false;
    if (adapter->powered) return true;
    try {
        // Properties.Set takes the interface, the property name and the value wrapped in a
        // variant; the call takes over the floating parameters, so nothing is released here.
        bus->call(adapter->path.c_str(), bluez::kPropertiesInterface, "Set",
                  g_variant_new("(ssv)", bluez::kAdapterInterface, "Powered", g_variant_new_boolean(TRUE)), nullptr,
                  timings_.deviceListWait);
        logInfo("Bluetooth: the adapter was switched on");
        return true;
    } catch (const BusCallError& failure) {
        tellUnavailable("the Bluetooth adapter could not be switched on (" + failure.name + ": " + failure.message +
                        ")");
        return false;
    }
}

RfcommConnection BluezBluetoothPlatform::connectRfcomm(std::uint64_t address, int channel) {
    return connectRfcommSocket(address, channel, timings_.rfcommConnectWait);
}

// Blocks for up to the discovery wait, plus the bounded calls around it. It must not run on the
// bus thread, because the wait would hold up the very signal it waits for.
std::string BluezBluetoothPlatform::discover(BluezBus& bus, const std::string& adapterPath, std::uint64_t address) {
    std::mutex foundMutex;
    std::condition_variable foundChanged;
    std::string foundPath;
    // Subscribed before the scan starts, so a device announced right after StartDiscovery is not
    // missed. The handler runs on the bus thread and refers to this function's locals, so it must
    // be unsubscribed before they go away.
    const unsigned added = bus.subscribe(
        bluez::kObjectManagerInterface, "InterfacesAdded", nullptr,
        [&](const char*, const char*, const char*, GVariant* parameters) {
            const gchar* path = nullptr;
            GVariant* interfaces = nullptr;
            // "&o" borrows the path from the parameters, while "@" returns a new reference that is
            // released below. The borrowed path is therefore copied into foundPath.
            g_variant_get(parameters, "(&o@a{sa{sv}})", &path, &interfaces);
            GVariant* device = g_variant_lookup_value(interfaces, bluez::kDeviceInterface, G_VARIANT_TYPE("a{sv}"));
            if (device) {
                const gchar* text = nullptr;
                if (g_variant_lookup(device, "Address", "&s", &text) && bluez::parseAddress(text) == address) {
                    std::lock_guard lock(foundMutex);
                    foundPath = path;
                    foundChanged.notify_all();
                }
                g_variant_unref(device);
            }
            g_variant_unref(interfaces);
        });
    GVariantBuilder filter;
    g_variant_builder_init(&filter, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&filter, "{sv}", "Transport", g_variant_new_string("le"));
    bool scanning = false;
    try {
        // Building the parameters ends the builder and takes its contents, so the filter needs no
        // clearing afterwards.
        bus.call(adapterPath.c_str(), bluez::kAdapterInterface, "SetDiscoveryFilter", g_variant_new("(a{sv})", &filter),
                 nullptr, timings_.deviceListWait);
        bus.call(adapterPath.c_str(), bluez::kAdapterInterface, "StartDiscovery", nullptr, nullptr,
                 timings_.deviceListWait);
        // Set once StartDiscovery has succeeded, so StopDiscovery is sent just for a scan begun
        // here.
        scanning = true;
        logInfo("Bluetooth: scanning for " + bluez::formatAddress(address));
        std::unique_lock lock(foundMutex);
        // The predicate covers a device found before the wait began as well as spurious wake-ups;
        // on a timeout foundPath stays empty. The lock is released at the end of this block,
        // before the subscription is ended.
        foundChanged.wait_for(lock, timings_.bleDiscoveryWait, [&] { return !foundPath.empty(); });
    } catch (const BusCallError& failure) {
        logInfo("Bluetooth: no scan for the device (" + failure.name + ": " + failure.message + ")");
    }
    if (scanning) {
        try {
            bus.call(adapterPath.c_str(), bluez::kAdapterInterface, "StopDiscovery", nullptr, nullptr,
                     timings_.deviceListWait);
        } catch (const BusCallError&) {
            // the scan ends with the adapter or BlueZ anyway
        }
    }
    // Must come before the lock below: unsubscribe waits for the bus thread, and a handler there
    // may itself be waiting for foundMutex.
    bus.unsubscribe(added);
    std::lock_guard lock(foundMutex);
    return foundPath;
}

// Throws when BlueZ cannot be listed, but returns null when there is no adapter or the scan ends
// without the address. A known device skips the scan, whether or not it is paired.
std::unique_ptr<BleDevice> BluezBluetoothPlatform::openBleDevice(std::uint64_t address) {
    std::shared_ptr<BluezBus> bus;
    const auto found = objects(bus);
    if (!found) throw PlatformError(error_code::kDeviceNotConnected, "BlueZ cannot be reached");
    const bluez::Adapter* adapter = defaultAdapter(*found);
    if (!adapter) return nullptr;
    std::string path;
    for (const bluez::Device& device : found->devices)
        if (device.address == address) path = device.path;
    if (path.empty()) path = discover(*bus, adapter->path, address);
    if (path.empty()) return nullptr;
    return BluezBleDevice::open(bus, path, address, timings_);
}

}  // namespace ostrelle::platform
