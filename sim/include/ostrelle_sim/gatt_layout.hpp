#pragma once
// The GATT database of the simulated main model.
#include <array>
#include <cstdint>
#include <vector>

namespace ostrelle::sim {

using Uuid = std::array<std::uint8_t, 16>;  // in text order: the first byte is the first two digits

struct GattCharacteristicEntry {
    std::uint16_t handle;
    Uuid uuid;
    std::uint32_t properties;  // Read 2, WriteWithoutResponse 4, Write 8, Notify 16
};
struct GattServiceEntry {
    std::uint16_t handle;
    Uuid uuid;
    std::vector<GattCharacteristicEntry> characteristics;
};

// Generic access (device name), battery (level, notifies), and the vendor service whose UUIDs hold
// d102-11e1: a command characteristic to write, a response characteristic and a data characteristic that notify.
const std::vector<GattServiceEntry>& gattLayout();
Uuid standardUuid(std::uint16_t shortId);
Uuid vendorUuid(std::uint16_t first);

}  // namespace ostrelle::sim
