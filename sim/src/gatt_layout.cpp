#include "ostrelle_sim/gatt_layout.hpp"

namespace ostrelle::sim {

Uuid standardUuid(std::uint16_t shortId) {
    // 0000xxxx-0000-1000-8000-00805f9b34fb
    return {0x00, 0x00, static_cast<std::uint8_t>(shortId >> 8), static_cast<std::uint8_t>(shortId), 0x00, 0x00, 0x10, 0x00,
            0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};
}

Uuid vendorUuid(std::uint16_t first) {
    // 0000xxxx-d102-11e1-9b23-00025b00a5a5
    return {0x00, 0x00, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first), 0xd1, 0x02, 0x11, 0xe1,
            0x9b, 0x23, 0x00, 0x02, 0x5b, 0x00, 0xa5, 0xa5};
}

const std::vector<GattServiceEntry>& gattLayout() {
    static const std::vector<GattServiceEntry> layout = {
        {1, standardUuid(0x1800), {{2, standardUuid(0x2A00), 2}}},
        {10, standardUuid(0x180F), {{11, standardUuid(0x2A19), 2 | 16}}},
        {20, vendorUuid(0x1100), {{21, vendorUuid(0x1101), 4 | 8}, {22, vendorUuid(0x1102), 16}, {23, vendorUuid(0x1103), 2 | 16}}},
    };
    return layout;
}

}  // namespace ostrelle::sim
