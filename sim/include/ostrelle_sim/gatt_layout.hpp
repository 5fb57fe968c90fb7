#pragma once
// The GATT databases of the simulated main model: the usual one and the variants its faults choose.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrelle::sim {

using Uuid = std::array<std::uint8_t, 16>;  // in text order: the first byte is the first two digits

namespace gatt_property {
constexpr std::uint32_t kRead = 2;
constexpr std::uint32_t kWriteWithoutResponse = 4;
constexpr std::uint32_t kWrite = 8;
constexpr std::uint32_t kNotify = 16;
}  // namespace gatt_property

// Characteristic handles; every layout uses the same handle for the same characteristic.
namespace gatt_handle {
constexpr std::uint16_t kDeviceName = 2;
constexpr std::uint16_t kBatteryLevel = 11;
constexpr std::uint16_t kCommand = 21;
constexpr std::uint16_t kResponse = 22;
constexpr std::uint16_t kData = 23;
constexpr std::uint16_t kSecondCommand = 24;  // TwoWrites only
}  // namespace gatt_handle

struct GattCharacteristicEntry {
    std::uint16_t handle;
    Uuid uuid;
    std::uint32_t properties;  // gatt_property bits
};
struct GattServiceEntry {
    std::uint16_t handle;
    Uuid uuid;
    std::vector<GattCharacteristicEntry> characteristics;
};

// Standard: generic access (device name), battery (level, notifies), and the vendor service whose UUIDs hold
// d102-11e1: a command characteristic to write, a response characteristic and a data characteristic that notify.
// NoWrite: the command characteristic takes writes without response only, so no characteristic takes a write.
// TwoWrites: a second vendor command characteristic follows the data characteristic.
enum class GattLayoutKind { Standard, NoWrite, TwoWrites };
const char* gattLayoutName(GattLayoutKind kind);  // "standard", "no_write", "two_writes"
std::optional<GattLayoutKind> parseGattLayoutName(const std::string& text);

const std::vector<GattServiceEntry>& gattLayout(GattLayoutKind kind = GattLayoutKind::Standard);
const GattServiceEntry* findService(const std::vector<GattServiceEntry>& layout, std::uint16_t handle);
const GattCharacteristicEntry* findCharacteristic(const std::vector<GattServiceEntry>& layout, std::uint16_t handle);
// The handle of a characteristic named as in gatt_handle without its k, in lower case with underscores:
// "device_name", "battery_level", "command", "response", "data", "second_command".
std::optional<std::uint16_t> characteristicHandleNamed(const std::string& name);

Uuid standardUuid(std::uint16_t shortId);
Uuid vendorUuid(std::uint16_t first);
// "0000180f-0000-1000-8000-00805f9b34fb" (braces allowed, any case), or four hex digits for a standard UUID.
std::optional<Uuid> parseUuid(const std::string& text);

}  // namespace ostrelle::sim
