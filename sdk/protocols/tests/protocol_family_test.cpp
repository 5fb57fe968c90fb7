/*
 * Checks the fixed properties and the command parsing of the Strova, Pavik and Drussel protocols.
 * Protocols are made through kProtocolFactories or built directly, and their sizes, sync bytes and
 * channel lists are compared with expected tables. Other tests feed raw byte buffers to
 * getCommandPacketSize, which tells how long an answer is, and to getCommandType, which names it.
 * The naming tests also read a log capture, since what gets logged, and at which level, is part of
 * the expected behaviour.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ostrelle_test/log_capture.hpp"
#include "protocols/protocol_drussel.hpp"
#include "protocols/protocol_factories.hpp"
#include "protocols/protocol_pavik.hpp"
#include "protocols/protocol_strova.hpp"

namespace ostrelle {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keys are case-sensitive: ProtocolPAVIK is registered, while ProtocolPavik, the spelling of the
// class, is not found. getName has to return the key itself.
TEST(ProtocolFactories, MakeAFreshProtocolOfEachFamilyByItsExactName) {
    ASSERT_EQ(kProtocolFactories.size(), 3u);
    for (const std::string name : {"ProtocolStrova", "ProtocolPAVIK", "ProtocolDrussel"}) {
        SCOPED_TRACE(name);
        const auto& factory = kProtocolFactories.at(name);
        // Both instances are alive at once, so different addresses prove two objects; a freed
        // first object could have its address reused.
        const auto first = factory();
        const auto second = factory();
        ASSERT_TRUE(first && second);
        EXPECT_NE(first.get(), second.get());
        EXPECT_EQ(first->getName(), name);
    }
    EXPECT_EQ(kProtocolFactories.count("ProtocolPavik"), 0u);
    EXPECT_EQ(kProtocolFactories.count("protocolstrova"), 0u);
}

// One row of expected values, filled by position in the list below, so the field order matters. In
// each row packetSize is headerSize plus payloadSize, for example 3 + 60 = 63 for Strova, and
// dataLengthByte equals payloadSize.
struct FamilyFacts {
    const char* name;
    std::uint8_t headerSize;
    std::size_t payloadSize;
    std::size_t packetSize;
    std::uint8_t dataLengthByte;
    std::size_t lslChannels;
    std::size_t eegChannels;
    std::vector<std::int32_t> rfcommChannels;
    std::uint8_t auxByte;
    std::uint8_t commandHeaderSize;
    double rate;
};

class ProtocolFacts : public ::testing::TestWithParam<FamilyFacts> {};

TEST_P(ProtocolFacts, MatchTheFamilyTable) {
    const auto& facts = GetParam();
    const auto protocol = kProtocolFactories.at(facts.name)();
    EXPECT_EQ(protocol->getDataSyncByte(), 0xAA);
    EXPECT_EQ(protocol->getCommandSyncByte(), 0xF6);
    EXPECT_EQ(protocol->getHeaderSize(), facts.headerSize);
    EXPECT_EQ(protocol->getPayloadSize(), facts.payloadSize);
    EXPECT_EQ(protocol->getPacketSize(), facts.packetSize);
    EXPECT_EQ(protocol->getDataLengthByte(), facts.dataLengthByte);
    EXPECT_EQ(protocol->getLslChannelCount(), facts.lslChannels);
    EXPECT_EQ(protocol->getEegChannelCount(), facts.eegChannels);
    EXPECT_EQ(protocol->getRfcommChannels(), facts.rfcommChannels);
    EXPECT_EQ(protocol->getAuxByte(), facts.auxByte);
    EXPECT_EQ(protocol->getCommandHeaderSize(), facts.commandHeaderSize);
    EXPECT_DOUBLE_EQ(protocol->getNominalSampleRate(), facts.rate);
    EXPECT_FALSE(protocol->getAuxFlag());
    // Ties the sample width to the descriptions: 12 + 4 = 16 for Strova, 12 + 10 = 22 for Pavik
    // and 6 + 13 = 19 for Drussel. A channel counted without its description fails here.
    EXPECT_EQ(protocol->getLslChannelCount(),
              protocol->getEegChannelCount() + protocol->getLslChannelDescriptions().size());
}

// The name serves twice, as the factory key and, through the lambda, as the suffix of the test
// name. It therefore has to be unique and use only characters that GoogleTest accepts, such as
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Families, ProtocolFacts,
    ::testing::Values(FamilyFacts{"ProtocolStrova", 3, 60, 63, 60, 16, 12, {25}, 3, 0, 500.0},
                      FamilyFacts{"ProtocolPAVIK", 2, 86, 88, 86, 22, 12, {6, 5, 1}, 2, 3, 125.0},
                      FamilyFacts{"ProtocolDrussel", 2, 74, 76, 74, 19, 6, {6, 5, 1}, 2, 3, 125.0}),
    [](const ::testing::TestParamInfo<FamilyFacts>& param) { return std::string(param.param.name); });

// Joining each row into one string makes a mismatch print as readable text and needs no comparison
// operator for LslChannelDescription.
std::vector<std::string> flatten(const std::vector<LslChannelDescription>& rows) {
    std::vector<std::string> texts;
    for (const auto& row : rows) texts.push_back(row.label + "|" + row.unit + "|" + row.type);
    return texts;
}

// Pavik and Drussel share nine entries and both end with timestampOffset; Drussel puts its three
// extra sensors before it. Strova gives ref and drl the type AUX, where the other two use EEG.
TEST(LslChannelDescriptions, ListTheNonEegChannelsInSampleOrder) {
    // The escapes are the UTF-8 bytes of the superscript two and, below, of the degree sign, so
    // the expected text does not depend on the encoding of the source file.
    const std::string squared = "m/s\xC2\xB2";
    const std::string degrees = "\xC2\xB0/s";
    const std::vector<std::string> motion{"eventMarker|unitless|Event",
                                          "ref|bit|EEG",
                                          "drl|bit|EEG",
                                          "accelX|" + squared + "|IMU",
                                          "accelY|" + squared + "|IMU",
                                          "accelZ|" + squared + "|IMU",
                                          "gyroX|" + degrees + "|IMU",
                                          "gyroY|" + degrees + "|IMU",
                                          "gyroZ|" + degrees + "|IMU"};
    auto pavik = motion;
    pavik.push_back("timestampOffset|unitless|Time");
    auto drussel = motion;
    drussel.insert(drussel.end(), {"rrInterval|milliseconds|HeartRate", "contactMic1|microvolts|Audio",
                                   "contactMic2|microvolts|Audio", "timestampOffset|unitless|Time"});

    EXPECT_EQ(flatten(ProtocolPavik().getLslChannelDescriptions()), pavik);
    EXPECT_EQ(flatten(ProtocolDrussel().getLslChannelDescriptions()), drussel);
    EXPECT_EQ(flatten(ProtocolStrova().getLslChannelDescriptions()),
              (std::vector<std::string>{"ref|bit|AUX", "drl|bit|AUX", "lslCumulativeCounter|unitless|AUX",
                                        "csvCumulativeCounter|unitless|AUX"}));

    ProtocolPavik protocol;
    auto first = protocol.getLslChannelDescriptions();
    first[0].label = "changed";
    EXPECT_EQ(protocol.getLslChannelDescriptions()[0].label, "eventMarker");
}

// For Pavik and Drussel a positive size is the length of the full answer, which can exceed the
// bytes given. 0 means that more bytes are needed to decide, and -1 that the answer is not
// recognised.
struct SizeCase {
    Bytes data;
    std::int32_t pavik;
    std::int32_t drussel;
};

// Pavik decides an F6 answer from 3 bytes and a 09 answer from 4. Drussel sizes the known F1
// answers from 3 bytes but otherwise waits for 5: F6 02 F0 gives 0 and becomes 3 once two more
// bytes follow, and F6 03 F1 goes from 0 to -1 the same way. Strova returns 0 for all these
// buffers, complete or not.
TEST(CommandPacketSize, SizesResponsesPerFamilyTable) {
    const std::vector<SizeCase> cases{
        {{0xF6, 0x05}, 0, 0},
        {{0xF6, 0x05, 0xF1}, 7, 7},
        {{0xF6, 0x02, 0xF1}, 9, 9},
        {{0xF6, 0x01, 0xF1}, 3, 3},
        {{0xF6, 0x05, 0xF0}, 3, 0},
        {{0xF6, 0x02, 0xF0}, 3, 0},
        {{0xF6, 0x02, 0xF0, 0x00, 0x00}, 3, 3},
        {{0xF6, 0x01, 0xF0}, 3, 0},
        {{0xF6, 0x03, 0xF1}, -1, 0},
        {{0xF6, 0x03, 0xF1, 0x00, 0x00}, -1, -1},
        {{0xF6, 0x05, 0xF2}, -1, 0},
        {{0x09, 0xA0, 0x03}, 0, 0},
        {{0x09, 0xA0, 0x03, 0x32}, 11, 0},
        {{0x09, 0xA0, 0x03, 0x14, 0x00}, 9, 9},
        {{0x09, 0xA0, 0x03, 0x19, 0x00}, 5, 5},
        {{0x09, 0xA0, 0x03, 0x21, 0x00}, 6, 6},
        {{0x09, 0xA0, 0x03, 0x70, 0x00}, 8, 8},
        {{0x09, 0xA0, 0x03, 0x4A, 0x00}, 11, 11},
        {{0x09, 0xA0, 0x03, 0x99, 0x00}, -1, -1},
        {{0x09, 0xA1, 0x03, 0x14, 0x00}, -1, -1},
        {{0x42, 0x00, 0x00}, -1, 0},
        {{0x42, 0x00, 0x00, 0x00, 0x00}, -1, -1},
    };
    const ProtocolPavik pavik;
    const ProtocolDrussel drussel;
    const ProtocolStrova strova;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.data));
        EXPECT_EQ(pavik.getCommandPacketSize(c.data), c.pavik);
        EXPECT_EQ(drussel.getCommandPacketSize(c.data), c.drussel);
        EXPECT_EQ(strova.getCommandPacketSize(c.data), 0);
    }
}

// The fourth byte picks the size. Pavik gets just those 4 bytes, while Drussel needs a fifth,
// whose value here is 0.
TEST(CommandPacketSize, SizesEveryGaiaAnswerByItsCommandByte) {
    const std::vector<std::pair<std::uint8_t, std::int32_t>> sizes{
        {0x19, 5}, {0x1D, 5}, {0x31, 5}, {0x35, 5}, {0x36, 5}, {0x60, 5}, {0xD1, 5},  {0x21, 6}, {0x30, 6},
        {0x34, 6}, {0x49, 6}, {0xD0, 6}, {0x70, 8}, {0x14, 9}, {0x69, 9}, {0x32, 11}, {0x4A, 11}};
    const ProtocolPavik pavik;
    const ProtocolDrussel drussel;
    for (const auto& [command, size] : sizes) {
        SCOPED_TRACE(static_cast<int>(command));
        EXPECT_EQ(pavik.getCommandPacketSize(Bytes{0x09, 0xA0, 0x03, command}), size);
        EXPECT_EQ(drussel.getCommandPacketSize(Bytes{0x09, 0xA0, 0x03, command, 0x00}), size);
    }
}

// The capture is held by reference and cleared before each test, so lines logged earlier cannot
// enter the counts.
class CommandType : public ::testing::Test {
protected:
    void SetUp() override { log_.clear(); }
    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
};

TEST_F(CommandType, TwoByteAnswersAreNamedAndLoggedGaiaAnswersNamedSilently) {
    const ProtocolPavik pavik;
    const ProtocolDrussel drussel;
    struct Case {
        Bytes data;
        const char* name;
        bool logged;
    };
    // Both forms can give the same name: F6 05 F1 and 09 A0 03 14 00 are both GET_BATTERY_LEVEL,
    // but only the F6 form leaves a DEBUG line. The six bytes after F6 02 F1 do not disturb the
    // name.
    const std::vector<Case> cases{
        {{0xF6, 0x05, 0xF1}, "GET_BATTERY_LEVEL", true},
        {{0xF6, 0x02, 0xF1, 1, 2, 3, 4, 5, 6}, "GET_CLOCK", true},
        {{0xF6, 0x01, 0xF1}, "UPDATE_CLOCK", true},
        {{0x09, 0xA0, 0x03, 0x14, 0x00}, "GET_BATTERY_LEVEL", false},
        {{0x09, 0xA0, 0x03, 0x19, 0x00}, "SET_DEVICE_NAME", false},
        {{0x09, 0xA0, 0x03, 0x1D, 0x00}, "RESTORE_SETTINGS", false},
        {{0x09, 0xA0, 0x03, 0x21, 0x00}, "SET_AUDIO_PROMPTS", false},
        {{0x09, 0xA0, 0x03, 0x30, 0x00}, "GET_PROTOCOL_VERSION", false},
        {{0x09, 0xA0, 0x03, 0x31, 0x00}, "UPDATE_CLOCK", false},
        {{0x09, 0xA0, 0x03, 0x32, 0x00}, "GET_CLOCK", false},
        {{0x09, 0xA0, 0x03, 0x34, 0x00}, "GET_RECORDING_STATUS", false},
        {{0x09, 0xA0, 0x03, 0x35, 0x00}, "START_RECORDING", false},
        {{0x09, 0xA0, 0x03, 0x36, 0x00}, "STOP_RECORDING", false},
        {{0x09, 0xA0, 0x03, 0x49, 0x00}, "GET_EEG_MODE", false},
        {{0x09, 0xA0, 0x03, 0x4A, 0x00}, "GET_RECORDING_START_TIME", false},
        {{0x09, 0xA0, 0x03, 0x60, 0x00}, "SET_EEG_MODE", false},
        {{0x09, 0xA0, 0x03, 0x69, 0x00}, "GET_BM83_FW_VERSION", false},
        {{0x09, 0xA0, 0x03, 0x70, 0x00}, "GET_STM32_FW_VERSION", false},
        {{0x09, 0xA0, 0x03, 0xD0, 0x00}, "GET_PROCESSING_MODE", false},
        {{0x09, 0xA0, 0x03, 0xD1, 0x00}, "SET_ASR_MODE", false},
    };
    for (const auto& c : cases) {
        // The casts give the braced list one element type, which a range for needs.
        for (const QuorvaneProtocol* protocol :
             {static_cast<const QuorvaneProtocol*>(&pavik), static_cast<const QuorvaneProtocol*>(&drussel)}) {
            SCOPED_TRACE(c.name);
            log_.clear();
            EXPECT_EQ(protocol->getCommandType(c.data), c.name);
            const auto lines = log_.lines();
            if (c.logged) {
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0].level, LogLevel::DEBUG);
                EXPECT_EQ(lines[0].message, std::string("getCommandType returned: ") + c.name);
            } else {
                EXPECT_TRUE(lines.empty());
            }
        }
    }
}

// An unknown answer gives an empty name and two INFO lines, the family text and then the bytes.
// Drussel needs the fifth byte: 09 A0 03 14 is unnamed here, while the same bytes with a trailing
// 00 are GET_BATTERY_LEVEL.
TEST_F(CommandType, UnknownAnswersAreLoggedWithTheirBytesAndUnnamed) {
    EXPECT_EQ(ProtocolPavik().getCommandType(Bytes{0xF6, 0x03, 0xF1}), "");
    EXPECT_EQ(ProtocolDrussel().getCommandType(Bytes{0x09, 0xA0, 0x03, 0x14}), "");
    const auto lines = log_.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].message, "Unknown Pavik command response format, received: ");
    EXPECT_EQ(lines[1].message, "Response (hex): f6 03 f1 ");
    EXPECT_EQ(lines[2].message, "Unknown Drussel command response format, received: ");
    EXPECT_EQ(lines[3].message, "Response (hex): 09 a0 03 14 ");
    for (const auto& line : lines) EXPECT_EQ(line.level, LogLevel::INFO);
}

// Strova expects 9A as the second byte, where the other two use A0, and its names can differ for
// the same command byte: 0x14 is BATTERY_LEVEL here.
TEST_F(CommandType, MainModelNamesVendorAnswersOfFiveOrMoreBytes) {
    const ProtocolStrova strova;
    const std::vector<std::pair<std::uint8_t, const char*>> names{
        {0x14, "BATTERY_LEVEL"}, {0x31, "UPDATE_CLOCK"}, {0x32, "GET_CLOCK"},         {0x41, "ENABLE_RAW_MODE"},
        {0x49, "GET_EEG_MODE"},  {0x60, "ENABLE_EEG"},   {0x79, "GET_CURRENT_STATE"},
    };
    for (const auto& [command, name] : names) {
        EXPECT_EQ(strova.getCommandType(Bytes{0x09, 0x9A, 0x03, command, 0x00}), name);
    }
    EXPECT_EQ(log_.count("Detected battery level response"), 1u);
    // Leaves only what the three rejected buffers log: one too short, one with the wrong second
    // byte and one with the unknown command byte 0x15.
    log_.clear();

    EXPECT_EQ(strova.getCommandType(Bytes{0x09, 0x9A, 0x03, 0x14}), "");
    EXPECT_EQ(strova.getCommandType(Bytes{0x09, 0xA0, 0x03, 0x14, 0x00}), "");
    EXPECT_EQ(strova.getCommandType(Bytes{0x09, 0x9A, 0x03, 0x15, 0x00}), "");
    // Repeats within a second are held back and counted.
    EXPECT_EQ(log_.messages(), std::vector<std::string>{"Unknown command type"});
}

}  // namespace
}  // namespace ostrelle
