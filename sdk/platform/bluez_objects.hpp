#pragma once
// BlueZ's objects as the object manager lists them, read into plain records, and the text forms BlueZ
// uses for addresses, UUIDs, handles and characteristic flags.
#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ble_device.hpp"

namespace ostrelle::platform::bluez {

constexpr const char* kDeviceInterface = "org.bluez.Device1";
constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
constexpr const char* kServiceInterface = "org.bluez.GattService1";
constexpr const char* kCharacteristicInterface = "org.bluez.GattCharacteristic1";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kObjectManagerInterface = "org.freedesktop.DBus.ObjectManager";

struct Device {
    std::string path;
    std::uint64_t address = 0;
    std::string name;  // Name, or Alias where the device has no name
    bool paired = false;
    bool connected = false;
    bool servicesResolved = false;
};

struct Adapter {
    std::string path;
    bool powered = false;
    bool blocked = false;  // PowerState "off-blocked": rfkill holds the radio off
    std::vector<std::string> roles;
};

struct Service {
    std::string path;
    std::uint16_t handle = 0;
    Uuid uuid{};
};

struct Characteristic {
    std::string path;
    std::string servicePath;
    std::uint16_t handle = 0;
    Uuid uuid{};
    std::uint32_t properties = 0;
};

struct Objects {
    std::vector<Device> devices;                  // in path order
    std::vector<Adapter> adapters;                // in path order: hci0 first
    std::vector<Service> services;                // in handle order
    std::vector<Characteristic> characteristics;  // in handle order
};

// Reads GetManagedObjects' answer, (a{oa{sa{sv}}}). Objects whose required properties are missing or
// malformed are left out.
Objects readObjects(GVariant* managedObjects);

// "AA:BB:CC:DD:EE:FF", the first pair most significant; nothing for any other text.
std::optional<std::uint64_t> parseAddress(std::string_view text);
std::string formatAddress(std::uint64_t address);
// "0000fff1-0000-1000-8000-00805f9b34fb" in either case; nothing for any other text.
std::optional<Uuid> parseUuid(std::string_view text);
// The handle BlueZ puts at the end of a GATT object's path ("…/service000c/char000d" -> 0x000d).
std::optional<std::uint16_t> handleFromPath(std::string_view path);
// "read", "write", "notify", … as our property bits.
std::uint32_t propertiesFromFlags(const std::vector<std::string>& flags);
// Whether path is the object itself or lies below it.
bool pathWithin(std::string_view path, std::string_view root);

}  // namespace ostrelle::platform::bluez
