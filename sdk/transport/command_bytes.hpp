#pragma once
// The headset command byte sequences, in the order they go on the wire.
//  GAIA form (main model, RFCOMM command channel): FF 04 00, payload length, vendor id, command id, payload.
//  GATT form (main model, metrics session): the GAIA frame without its first four bytes.
//  Two-byte form (the other two families, on their data channel): F7, command.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ostrelle {

using Bytes = std::vector<std::uint8_t>;

// The sequences keep the names the headsets' command tables give them.
// NOLINTBEGIN(readability-identifier-naming)
extern const Bytes ENABLE_EEG_COMMAND;
extern const Bytes GET_EEG_MODE_COMMAND;
extern const Bytes GAIA_COMMAND_0379;
extern const Bytes ENABLE_RAW_MODE_COMMAND;
extern const Bytes DISABLE_RAW_MODE_COMMAND;
extern const Bytes BLE_START_SESSION_COMMAND;
extern const Bytes BLE_STOP_SESSION_COMMAND;
extern const Bytes GET_BATTERY_LEVEL_COMMAND;
extern const Bytes GET_CLOCK_COMMAND;
extern const Bytes GET_CONNECTED_DEVICE_COUNT_COMMAND;
extern const Bytes GAIA_COMMAND_036A;
extern const Bytes UPDATE_CLOCK_HEADER;
extern const Bytes ESP32_GET_CLOCK_COMMAND;
extern const Bytes ESP32_UPDATE_CLOCK_HEADER;
extern const Bytes ESP32_GET_BATTERY_LEVEL_COMMAND;
extern const Bytes BLE_GET_CLOCK_COMMAND;
extern const Bytes BLE_UPDATE_CLOCK_HEADER;
extern const Bytes BLE_SET_CALIBRATION_COMMAND;
extern const Bytes BLE_GET_SESSION_INFO_COMMAND;
extern const Bytes GET_FIRMWARE_VERSION_COMMAND;
extern const Bytes BLE_ADAPTER_BYTES;
extern const Bytes BLE_ENABLE_EEG_COMMAND;
extern const Bytes BLE_ENABLE_RAW_MODE_COMMAND;
extern const Bytes BLE_GET_BATTERY_LEVEL_COMMAND;

// The delete-session command is built at run time: this header, then the two session-id bytes.
extern const Bytes DELETE_SESSION_HEADER;

extern const std::array<std::string_view, 5> GAIA_SERVICE_UUIDS;
extern const std::u16string_view STROVA_TESSEL_NAME;
// NOLINTEND(readability-identifier-naming)

}  // namespace ostrelle
