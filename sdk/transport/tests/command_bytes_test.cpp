#include "transport/command_bytes.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace ostrelle;

namespace {

std::string hex(const Bytes& bytes) {
    std::string text;
    for (auto byte : bytes) {
        static const char* digits = "0123456789ABCDEF";
        if (!text.empty()) text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

TEST(CommandBytes, SequencesAreExact) {
    const struct { const char* name; const Bytes& bytes; const char* wire; } table[] = {
        {"ENABLE_EEG_COMMAND", ENABLE_EEG_COMMAND, "FF 04 00 01 09 9A 03 60 01"},
        {"GET_EEG_MODE_COMMAND", GET_EEG_MODE_COMMAND, "FF 04 00 01 09 9A 03 49 FF"},
        {"GAIA_COMMAND_0379", GAIA_COMMAND_0379, "FF 04 00 01 09 9A 03 79 FF"},
        {"ENABLE_RAW_MODE_COMMAND", ENABLE_RAW_MODE_COMMAND, "FF 04 00 01 09 9A 03 41 01"},
        {"DISABLE_RAW_MODE_COMMAND", DISABLE_RAW_MODE_COMMAND, "FF 04 00 01 09 9A 03 41 00"},
        {"BLE_START_SESSION_COMMAND", BLE_START_SESSION_COMMAND, "09 9A 03 35 04"},
        {"BLE_STOP_SESSION_COMMAND", BLE_STOP_SESSION_COMMAND, "09 9A 03 36 FF"},
        {"GET_BATTERY_LEVEL_COMMAND", GET_BATTERY_LEVEL_COMMAND, "FF 04 00 01 09 9A 03 14 FF"},
        {"GET_CLOCK_COMMAND", GET_CLOCK_COMMAND, "FF 04 00 01 09 9A 03 32 FF"},
        {"GET_CONNECTED_DEVICE_COUNT_COMMAND", GET_CONNECTED_DEVICE_COUNT_COMMAND, "FF 04 00 01 09 9A 03 1E FF"},
        {"GAIA_COMMAND_036A", GAIA_COMMAND_036A, "FF 04 00 01 09 9A 03 6A FF"},
        {"UPDATE_CLOCK_HEADER", UPDATE_CLOCK_HEADER, "FF 04 00 06 09 9A 03 31"},
        {"ESP32_GET_CLOCK_COMMAND", ESP32_GET_CLOCK_COMMAND, "F7 02"},
        {"ESP32_UPDATE_CLOCK_HEADER", ESP32_UPDATE_CLOCK_HEADER, "F7 01"},
        {"ESP32_GET_BATTERY_LEVEL_COMMAND", ESP32_GET_BATTERY_LEVEL_COMMAND, "F7 05"},
        {"BLE_GET_CLOCK_COMMAND", BLE_GET_CLOCK_COMMAND, "09 9A 03 32"},
        {"BLE_UPDATE_CLOCK_HEADER", BLE_UPDATE_CLOCK_HEADER, "09 9A 03 31"},
        {"BLE_SET_CALIBRATION_COMMAND", BLE_SET_CALIBRATION_COMMAND,
         "09 9A 03 7C E1 B6 27 3E 20 3D D1 3E 14 00 1E 00 0A 00"},
        {"BLE_GET_SESSION_INFO_COMMAND", BLE_GET_SESSION_INFO_COMMAND, "09 9A 03 3C 00"},
        {"GET_FIRMWARE_VERSION_COMMAND", GET_FIRMWARE_VERSION_COMMAND, "FF 04 00 00 00 1D 00 05"},
        {"BLE_ADAPTER_BYTES", BLE_ADAPTER_BYTES, "19 01 06 05"},
        {"BLE_ENABLE_EEG_COMMAND", BLE_ENABLE_EEG_COMMAND, "09 9A 03 60 01"},
        {"BLE_ENABLE_RAW_MODE_COMMAND", BLE_ENABLE_RAW_MODE_COMMAND, "09 9A 03 41 01"},
        {"BLE_GET_BATTERY_LEVEL_COMMAND", BLE_GET_BATTERY_LEVEL_COMMAND, "09 9A 03 14 FF"},
        {"DELETE_SESSION_HEADER", DELETE_SESSION_HEADER, "09 9A 03 3E"},
    };
    for (const auto& row : table) EXPECT_EQ(hex(row.bytes), row.wire) << row.name;
}

// Every GAIA frame's length byte matches the payload after the vendor and command ids.
TEST(CommandBytes, GaiaLengthBytesMatchTheirPayloads) {
    for (const Bytes* frame : {&ENABLE_EEG_COMMAND, &GET_EEG_MODE_COMMAND, &ENABLE_RAW_MODE_COMMAND,
                               &DISABLE_RAW_MODE_COMMAND, &GET_BATTERY_LEVEL_COMMAND, &GET_CLOCK_COMMAND,
                               &GET_CONNECTED_DEVICE_COUNT_COMMAND, &GET_FIRMWARE_VERSION_COMMAND}) {
        EXPECT_EQ((*frame)[3], frame->size() - 8) << hex(*frame);
    }
    EXPECT_EQ(UPDATE_CLOCK_HEADER[3], 6);  // the clock payload follows
}

TEST(CommandBytes, CalibrationPayloadHoldsThePopulationDefaults) {
    float first = 0, second = 0;
    std::memcpy(&first, &BLE_SET_CALIBRATION_COMMAND[4], 4);
    std::memcpy(&second, &BLE_SET_CALIBRATION_COMMAND[8], 4);
    EXPECT_FLOAT_EQ(first, 0.16378357f);
    EXPECT_FLOAT_EQ(second, 0.40866947f);
    EXPECT_EQ(BLE_SET_CALIBRATION_COMMAND[12], 20);
    EXPECT_EQ(BLE_SET_CALIBRATION_COMMAND[14], 30);
    EXPECT_EQ(BLE_SET_CALIBRATION_COMMAND[16], 10);
}

}  // namespace
