/*
 * Builds the GATT tables that a headset can present, and looks things up in them. A single builder
 * makes the layouts, which differ in what the command characteristic lets a client do and in
 * whether a second one stands beside it. gattLayout hands out tables that live as long as the
 * program, so the pointers that findService and findCharacteristic return into them stay good.
 * Text for a UUID, a layout or a characteristic is turned into its value here, and text that fits
 * nothing gives nullopt.
 */
#include "ostrelle_sim/gatt_layout.hpp"

#include <utility>

#include "ostrelle_sim/bytes.hpp"

namespace ostrelle::sim {

namespace {

using namespace gatt_property;

// The second command goes in last, so the order of the other characteristics is the same in each
// layout.
std::vector<GattServiceEntry> layoutWithCommand(std::uint32_t commandProperties, bool secondCommand) {
    std::vector<GattCharacteristicEntry> vendor = {{gatt_handle::kCommand, vendorUuid(0x1101), commandProperties},
                                                   {gatt_handle::kResponse, vendorUuid(0x1102), kNotify},
                                                   {gatt_handle::kData, vendorUuid(0x1103), kRead | kNotify}};
    if (secondCommand)
        vendor.push_back({gatt_handle::kSecondCommand, vendorUuid(0x1104), kWriteWithoutResponse | kWrite});
    return {
        {1, standardUuid(0x1800), {{gatt_handle::kDeviceName, standardUuid(0x2A00), kRead}}},
        {10, standardUuid(0x180F), {{gatt_handle::kBatteryLevel, standardUuid(0x2A19), kRead | kNotify}}},
        {20, vendorUuid(0x1100), std::move(vendor)},
    };
}

// A name resolves to its handle whatever layout is in use: "second_command" gives a handle even
// where findCharacteristic then finds nothing under it.
constexpr std::pair<const char*, std::uint16_t> kCharacteristicNames[] = {
    {"device_name", gatt_handle::kDeviceName},
    {"battery_level", gatt_handle::kBatteryLevel},
    {"command", gatt_handle::kCommand},
    {"response", gatt_handle::kResponse},
    {"data", gatt_handle::kData},
    {"second_command", gatt_handle::kSecondCommand},
};

}  // namespace

// Bytes stand in the order the text is read, high byte first: 0x180F puts 0x18 in byte 2 and 0x0F
// in byte 3.
Uuid standardUuid(std::uint16_t shortId) {
    // 0000xxxx-0000-1000-8000-00805f9b34fb
    return {0x00,
            0x00,
            static_cast<std::uint8_t>(shortId >> 8),
            static_cast<std::uint8_t>(shortId),
            0x00,
            0x00,
            0x10,
            0x00,
            0x80,
            0x00,
            0x00,
            0x80,
            0x5f,
            0x9b,
            0x34,
            0xfb};
}

Uuid vendorUuid(std::uint16_t first) {
    // 0000xxxx-d102-11e1-9b23-00025b00a5a5
    return {0x00,
            0x00,
            static_cast<std::uint8_t>(first >> 8),
            static_cast<std::uint8_t>(first),
            0xd1,
            0x02,
            0x11,
            0xe1,
            0x9b,
            0x23,
            0x00,
            0x02,
            0x5b,
            0x00,
            0xa5,
            0xa5};
}

// Dashes and braces are skipped wherever they stand, then the count of hex digits decides: 4 make
// a standard UUID, 32 a full one, and another count (none at all included) gives nullopt.
std::optional<Uuid> parseUuid(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c == '-' || c == '{' || c == '}') continue;
        if (hexDigit(c) < 0) return std::nullopt;
        digits += c;
    }
    if (digits.size() == 4) {
        // "2A19" becomes 2 << 12 | 10 << 8 | 1 << 4 | 9, which is 0x2A19.
        const auto shortId = static_cast<std::uint16_t>(hexDigit(digits[0]) << 12 | hexDigit(digits[1]) << 8 |
                                                        hexDigit(digits[2]) << 4 | hexDigit(digits[3]));
        return standardUuid(shortId);
    }
    if (digits.size() != 32) return std::nullopt;
    Uuid uuid{};
    // Two digits make a byte, the first one its high half: "5f" gives 5 * 16 + 15 = 95.
    for (std::size_t i = 0; i < uuid.size(); ++i)
        uuid[i] = static_cast<std::uint8_t>(hexDigit(digits[2 * i]) * 16 + hexDigit(digits[2 * i + 1]));
    return uuid;
}

const char* gattLayoutName(GattLayoutKind kind) {
    switch (kind) {
        case GattLayoutKind::Standard: return "standard";
        case GattLayoutKind::NoWrite: return "no_write";
        case GattLayoutKind::TwoWrites: return "two_writes";
    }
    return "standard";
}

// Compares against gattLayoutName, so both directions share one spelling; a new kind has to join
// this list as well to be parsed.
std::optional<GattLayoutKind> parseGattLayoutName(const std::string& text) {
    for (GattLayoutKind kind : {GattLayoutKind::Standard, GattLayoutKind::NoWrite, GattLayoutKind::TwoWrites})
        if (text == gattLayoutName(kind)) return kind;
    return std::nullopt;
}

// The tables are built on the first call, which C++ makes safe between threads, and are const from
// then on.
const std::vector<GattServiceEntry>& gattLayout(GattLayoutKind kind) {
    static const std::vector<GattServiceEntry> kStandard = layoutWithCommand(kWriteWithoutResponse | kWrite, false);
    static const std::vector<GattServiceEntry> kNoWrite = layoutWithCommand(kWriteWithoutResponse, false);
    static const std::vector<GattServiceEntry> kTwoWrites = layoutWithCommand(kWriteWithoutResponse | kWrite, true);
    switch (kind) {
        case GattLayoutKind::NoWrite: return kNoWrite;
        case GattLayoutKind::TwoWrites: return kTwoWrites;
        case GattLayoutKind::Standard: break;
    }
    return kStandard;
}

const GattServiceEntry* findService(const std::vector<GattServiceEntry>& layout, std::uint16_t handle) {
    for (const auto& service : layout)
        if (service.handle == handle) return &service;
    return nullptr;
}

// The pointer leads into the caller's layout and lasts no longer than that does; null means the
// layout lacks the handle.
const GattCharacteristicEntry* findCharacteristic(const std::vector<GattServiceEntry>& layout, std::uint16_t handle) {
    for (const auto& service : layout)
        for (const auto& characteristic : service.characteristics)
            if (characteristic.handle == handle) return &characteristic;
    return nullptr;
}

std::optional<std::uint16_t> characteristicHandleNamed(const std::string& name) {
    for (const auto& [text, handle] : kCharacteristicNames)
        if (name == text) return handle;
    return std::nullopt;
}

}  // namespace ostrelle::sim
