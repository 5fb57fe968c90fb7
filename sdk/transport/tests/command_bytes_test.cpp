/*
 * Pins the bytes of the device command constants from several sides. One test compares each
 * constant in its table with a written hex dump, another checks a GAIA frame's length byte against
 * the frame's size, and a third feeds the sequences to the simulator's parsers and compares the
 * vendor, command and payload that come out. The last one decodes the calibration payload into
 * numbers. The tests share nothing but the constants and the hex helper, so their order does not
 * matter. A deliberate change to a sequence has to be made both in the hex table and in the parser
 * table.
 */
#include "transport/command_bytes.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ostrelle_sim/wire.hpp"

using namespace ostrelle;

namespace {

// Gives two upper-case digits per byte with a single space between bytes, so {0x09, 0x9A} becomes
// "09 9A". An empty input gives an empty string.
std::string hex(const Bytes& bytes) {
    std::string text;
    for (auto byte : bytes) {
        static const char* digits = "0123456789ABCDEF";
        // The separator goes in front of each byte but the first, so the text has no trailing
        // space that would break the exact comparison.
        if (!text.empty()) text += ' ';
        // The high half comes first: for 0x9A the shift gives 9 and the mask below gives 10, which
        // picks 'A'.
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// The expected text is typed out rather than built from the constants, so a changed, missing or
// extra byte shows up as a different string.
TEST(CommandBytes, SequencesAreExact) {
    const struct {
        const char* name;
        const Bytes& bytes;
        const char* wire;
    } table[] = {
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
    // The row's name is added to the message because the hex texts alone do not say which constant
    // differs.
    for (const auto& row : table) EXPECT_EQ(hex(row.bytes), row.wire) << row.name;
}

// Every GAIA frame's length byte matches the payload after the vendor and command ids.
TEST(CommandBytes, GaiaLengthBytesMatchTheirPayloads) {
    // The list holds pointers because an initializer list cannot hold references, and copies of
    // the constants are not needed.
    for (const Bytes* frame : {&ENABLE_EEG_COMMAND, &GET_EEG_MODE_COMMAND, &ENABLE_RAW_MODE_COMMAND,
                               &DISABLE_RAW_MODE_COMMAND, &GET_BATTERY_LEVEL_COMMAND, &GET_CLOCK_COMMAND,
                               &GET_CONNECTED_DEVICE_COUNT_COMMAND, &GET_FIRMWARE_VERSION_COMMAND}) {
        // Eight bytes precede the payload: FF 04 00, the length byte, two vendor bytes and two
        // command bytes. ENABLE_EEG_COMMAND has 9 bytes and so declares 1,
        // GET_FIRMWARE_VERSION_COMMAND has 8 and declares 0.
        EXPECT_EQ((*frame)[3], frame->size() - 8) << hex(*frame);
    }
    // The header alone is 8 bytes long, so the formula above would ask for 0. Its length byte
    // already counts the six bytes that are appended to it later.
    EXPECT_EQ(UPDATE_CLOCK_HEADER[3], 6);  // the clock payload follows
}

// The simulator's own parsers, written from the frame descriptions and not from these tables, read
// every sequence back as the vendor, command and payload it is meant to carry.
TEST(CommandBytes, SimulatorParsersReadEverySequenceAsItsCommand) {
    // A Gaia frame starts with FF 04 and has a length byte, a Gatt command starts directly at the
    // vendor id, and a TwoByte command starts with F7 and has no vendor, which is why its rows
    // have 0 there.
    enum class Form { Gaia, Gatt, TwoByte };
    // Six bytes, as UPDATE_CLOCK_HEADER declares. Read as little-endian numbers they are
    // 1700000000 and 60.
    const Bytes clock{0x00, 0xF1, 0x53, 0x65, 0x3C, 0x00};
    // Completes a header in a copy, since a GAIA header without its declared payload would not be
    // a whole frame for the parser.
    const auto withClock = [&](const Bytes& header) {
        Bytes command = header;
        command.insert(command.end(), clock.begin(), clock.end());
        return command;
    };
    const struct {
        const char* name;
        // Held by value, because some rows are put together here from a header and a payload.
        Bytes bytes;
        Form form;
        std::uint16_t vendor;
        std::uint16_t command;  // the second byte for the two-byte form
        Bytes payload;
    } table[] = {
        {"ENABLE_EEG_COMMAND", ENABLE_EEG_COMMAND, Form::Gaia, 0x099A, 0x0360, {0x01}},
        {"GET_EEG_MODE_COMMAND", GET_EEG_MODE_COMMAND, Form::Gaia, 0x099A, 0x0349, {0xFF}},
        {"GAIA_COMMAND_0379", GAIA_COMMAND_0379, Form::Gaia, 0x099A, 0x0379, {0xFF}},
        {"ENABLE_RAW_MODE_COMMAND", ENABLE_RAW_MODE_COMMAND, Form::Gaia, 0x099A, 0x0341, {0x01}},
        {"DISABLE_RAW_MODE_COMMAND", DISABLE_RAW_MODE_COMMAND, Form::Gaia, 0x099A, 0x0341, {0x00}},
        {"BLE_START_SESSION_COMMAND", BLE_START_SESSION_COMMAND, Form::Gatt, 0x099A, 0x0335, {0x04}},
        {"BLE_STOP_SESSION_COMMAND", BLE_STOP_SESSION_COMMAND, Form::Gatt, 0x099A, 0x0336, {0xFF}},
        {"GET_BATTERY_LEVEL_COMMAND", GET_BATTERY_LEVEL_COMMAND, Form::Gaia, 0x099A, 0x0314, {0xFF}},
        {"GET_CLOCK_COMMAND", GET_CLOCK_COMMAND, Form::Gaia, 0x099A, 0x0332, {0xFF}},
        {"GET_CONNECTED_DEVICE_COUNT_COMMAND", GET_CONNECTED_DEVICE_COUNT_COMMAND, Form::Gaia, 0x099A, 0x031E, {0xFF}},
        {"GAIA_COMMAND_036A", GAIA_COMMAND_036A, Form::Gaia, 0x099A, 0x036A, {0xFF}},
        {"UPDATE_CLOCK_HEADER", withClock(UPDATE_CLOCK_HEADER), Form::Gaia, 0x099A, 0x0331, clock},
        {"ESP32_GET_CLOCK_COMMAND", ESP32_GET_CLOCK_COMMAND, Form::TwoByte, 0, 0x02, {}},
        {"ESP32_UPDATE_CLOCK_HEADER", withClock(ESP32_UPDATE_CLOCK_HEADER), Form::TwoByte, 0, 0x01, clock},
        {"ESP32_GET_BATTERY_LEVEL_COMMAND", ESP32_GET_BATTERY_LEVEL_COMMAND, Form::TwoByte, 0, 0x05, {}},
        {"BLE_GET_CLOCK_COMMAND", BLE_GET_CLOCK_COMMAND, Form::Gatt, 0x099A, 0x0332, {}},
        {"BLE_UPDATE_CLOCK_HEADER", withClock(BLE_UPDATE_CLOCK_HEADER), Form::Gatt, 0x099A, 0x0331, clock},
        {"BLE_SET_CALIBRATION_COMMAND", BLE_SET_CALIBRATION_COMMAND, Form::Gatt, 0x099A, 0x037C,
         Bytes(BLE_SET_CALIBRATION_COMMAND.begin() + 4, BLE_SET_CALIBRATION_COMMAND.end())},
        {"BLE_GET_SESSION_INFO_COMMAND", BLE_GET_SESSION_INFO_COMMAND, Form::Gatt, 0x099A, 0x033C, {0x00}},
        {"GET_FIRMWARE_VERSION_COMMAND", GET_FIRMWARE_VERSION_COMMAND, Form::Gaia, 0x001D, 0x0005, {}},
        {"BLE_ENABLE_EEG_COMMAND", BLE_ENABLE_EEG_COMMAND, Form::Gatt, 0x099A, 0x0360, {0x01}},
        {"BLE_ENABLE_RAW_MODE_COMMAND", BLE_ENABLE_RAW_MODE_COMMAND, Form::Gatt, 0x099A, 0x0341, {0x01}},
        {"BLE_GET_BATTERY_LEVEL_COMMAND", BLE_GET_BATTERY_LEVEL_COMMAND, Form::Gatt, 0x099A, 0x0314, {0xFF}},
        {"DELETE_SESSION_HEADER", Bytes{0x09, 0x9A, 0x03, 0x3E, 0x12, 0x34}, Form::Gatt, 0x099A, 0x033E, {0x12, 0x34}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // This form fills a different command type without a vendor, so it is checked on its own
        // and skips the shared checks at the end of the loop.
        if (row.form == Form::TwoByte) {
            sim::wire::TwoByteCommandParser parser;
            parser.feed(row.bytes);
            const auto command = parser.next();
            ASSERT_TRUE(command);
            EXPECT_EQ(command->raw, row.bytes);  // the whole sequence is one command, nothing left over
            EXPECT_EQ(command->command, row.command);
            EXPECT_EQ(command->payload, row.payload);
            EXPECT_FALSE(parser.next());
            continue;
        }
        // Declared outside the branches so that both vendor forms end in the same three
        // comparisons.
        std::optional<sim::wire::VendorCommand> command;
        if (row.form == Form::Gaia) {
            sim::wire::FramedCommandParser parser;
            parser.feed(row.bytes);
            command = parser.next();
            ASSERT_TRUE(command);
            EXPECT_EQ(command->raw, row.bytes);
            // A second command here would mean that the length byte ended the frame too early and
            // left bytes behind.
            EXPECT_FALSE(parser.next());
        } else {
            // The Gatt form has no length byte: the call takes the whole buffer, and what follows
            // the four id bytes is the payload.
            command = sim::wire::parseGattCommand(row.bytes);
            ASSERT_TRUE(command);
        }
        EXPECT_EQ(command->vendor, row.vendor);
        EXPECT_EQ(command->command, row.command);
        EXPECT_EQ(command->payload, row.payload);
    }
}

// After the four id bytes come two 4-byte floats at 4 and 8 and three 2-byte numbers at 12, 14 and
// 16, which adds up to the 18 bytes of the sequence.
TEST(CommandBytes, CalibrationPayloadHoldsThePopulationDefaults) {
    float first = 0, second = 0;
    // Copying the bytes avoids a misaligned float read. It takes them in host order, so the
    // expected values hold on a little-endian machine, where E1 B6 27 3E is 0x3E27B6E1.
    std::memcpy(&first, &BLE_SET_CALIBRATION_COMMAND[4], 4);
    std::memcpy(&second, &BLE_SET_CALIBRATION_COMMAND[8], 4);
    EXPECT_FLOAT_EQ(first, 0.16378357f);
    EXPECT_FLOAT_EQ(second, 0.40866947f);
    // Only the low bytes are compared here; the zero high bytes are covered by the exact hex
    // table.
    EXPECT_EQ(BLE_SET_CALIBRATION_COMMAND[12], 20);
    EXPECT_EQ(BLE_SET_CALIBRATION_COMMAND[14], 30);
    EXPECT_EQ(BLE_SET_CALIBRATION_COMMAND[16], 10);
}

}  // namespace
