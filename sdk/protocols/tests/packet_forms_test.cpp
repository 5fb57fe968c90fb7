/*
 * Pins down the exact output of the Pavik, Drussel and Strova data packets as CSV header, CSV row,
 * LSL sample and field map. Builder functions fill a packet with fixed values, picked so that a
 * wrong sign, a wrong column order or a non-finite float shows in the result, and the tests
 * compare that result with literals. The connection passed to the CSV calls decides through
 * enableLsl whether Strova rows carry the LSL counter column. The text of single floats is checked
 * separately against a standard stream and fmt.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/ranges.h>

#include "ostrelle_test/temp_dir.hpp"
#include "protocols/drussel_data_packet.hpp"
#include "protocols/packet_fields.hpp"
#include "protocols/pavik_data_packet.hpp"
#include "protocols/strova_data_packet.hpp"
#include "protocols/strova_p2_data_packet.hpp"
#include "records/connection.hpp"

namespace ostrelle {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// 2023-11-14T22:13:20 UTC plus 42.9 ms, and an elapsed time of 00:20:34.567 (plus a fraction).
constexpr std::int64_t kSampleTime = 17'000'000'000'000'000 + 429'000;
// Ticks are 100 ns, so this is 1234.5678901 s, or 20 min 34.5678901 s. The tests expect .567 here
// and .042 for the 42.9 ms above: milliseconds are cut off, not rounded.
constexpr std::int64_t kSampleElapsed = 12'345'678'901;

template <class PacketType>
void fillMotion(PacketType& packet) {
    packet.bluetoothTimestamp = kSampleTime;
    packet.epochTimestamp = kSampleElapsed;
    packet.timestampOffset = -123;
    // Above 127, so a conversion through a signed 8-bit type would turn 200 into -56 in the
    // output. The checksum of 171 would show the same mistake.
    packet.eventMarker = 200;
    packet.ref = 1234567.0f;
    packet.drl = 0.0001f;
    // The array's own size sets the count, 12 for Pavik and 6 for Drussel. Each channel gets its
    // own value, 1000.5 for the first, so a swapped channel is visible.
    for (std::size_t i = 0; i < packet.rawEeg.size(); ++i)
        packet.rawEeg[i] = 1000.0f * static_cast<float>(i + 1) + 0.5f;
    packet.accelerometerX = -1;
    packet.accelerometerY = 2;
    packet.accelerometerZ = -3;
    packet.gyroscopeX = 4;
    packet.gyroscopeY = -5;
    packet.gyroscopeZ = 6;
    packet.checksum = 171;
}

ProtocolPavikDataPacket pavikSample() {
    ProtocolPavikDataPacket packet;
    fillMotion(packet);
    return packet;
}

ProtocolDrusselDataPacket drusselSample() {
    ProtocolDrusselDataPacket packet;
    fillMotion(packet);
    packet.heartRate = 812.5f;
    // NaN and negative infinity both have to come out as zero: 0.0 in the row, 0.0f in the sample
    // and the field map.
    packet.contactMicrophoneCh1 = kNan;
    packet.contactMicrophoneCh2 = -kInfinity;
    return packet;
}

ProtocolStrovaDataPacket strovaSample() {
    ProtocolStrovaDataPacket packet;
    packet.bluetoothTimestamp = kSampleTime;
    packet.epochTimestamp = kSampleElapsed;
    packet.eventId = 0xEF;
    packet.counter = 255;
    packet.ref = kNan;
    packet.drl = 3.25f;
    for (std::size_t i = 0; i < packet.rawEeg.size(); ++i) packet.rawEeg[i] = -0.25f * static_cast<float>(i + 1);
    packet.featureStatus = 9;
    packet.checksum = 54321;
    // Large enough to show that the row writes the integer 4000000 and not 4e+06, and small enough
    // (below 2^24) for the LSL float to hold it exactly.
    packet.lslCumulativeCounter = 4'000'000;
    packet.csvCumulativeCounter = 7;
    return packet;
}

Connection makeConnection(bool enableLsl) {
    ConnectOptions options;
    options.enableLsl = enableLsl;
    return Connection(ConnectionStatus::Connected, "00:11:22:33:44:55", options);
}

// Counts commas and adds one, so an empty line still counts as one column. A comma inside a quoted
// value would be taken for a separator.
std::size_t columnCount(const std::string& line) {
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

class PacketForms : public ::testing::Test {
protected:
    // Rows show the Bluetooth time as local time, so without a fixed zone the expected 22:13:20
    // would depend on the machine.
    ostrelle_test::FixedTimeZone utc_{"UTC"};
    Connection withLsl_ = makeConnection(true);
    Connection withoutLsl_ = makeConnection(false);
};

// Column names differ in places from member names: heartRate appears as RRInterval and
// contactMicrophoneCh1 as ContactMic1. Strova leaves eventId, featureStatus and checksum out of
// its columns.
TEST_F(PacketForms, CsvHeadersAreExactPerFamily) {
    EXPECT_EQ(pavikSample().getCSVHeader(withoutLsl_),
              "BluetoothTimestamp,EpochTimestamp,TimestampOffset,EventMarker,Ref,DRL,Ch1RawEEG,Ch2RawEEG,Ch3RawEEG,"
              "Ch4RawEEG,Ch5RawEEG,Ch6RawEEG,Ch7RawEEG,Ch8RawEEG,Ch9RawEEG,Ch10RawEEG,Ch11RawEEG,Ch12RawEEG,"
              "AccelerometerX,AccelerometerY,AccelerometerZ,GyroscopeX,GyroscopeY,GyroscopeZ,Checksum");
    EXPECT_EQ(drusselSample().getCSVHeader(withoutLsl_),
              "BluetoothTimestamp,EpochTimestamp,TimestampOffset,EventMarker,Ref,DRL,Ch1RawEEG,Ch2RawEEG,Ch3RawEEG,"
              "Ch4RawEEG,Ch5RawEEG,Ch6RawEEG,AccelerometerX,AccelerometerY,AccelerometerZ,GyroscopeX,GyroscopeY,"
              "GyroscopeZ,RRInterval,ContactMic1,ContactMic2,Checksum");
    const std::string strovaTail =
        "HWCounter,Ref,DRL,Ch1RawEEG,Ch2RawEEG,Ch3RawEEG,Ch4RawEEG,Ch5RawEEG,Ch6RawEEG,Ch7RawEEG,Ch8RawEEG,"
        "Ch9RawEEG,Ch10RawEEG,Ch11RawEEG,Ch12RawEEG";
    EXPECT_EQ(strovaSample().getCSVHeader(withoutLsl_),
              "BluetoothTimestamp,EpochTimestamp,CSVCumulativeCounter," + strovaTail);
    EXPECT_EQ(strovaSample().getCSVHeader(withLsl_),
              "BluetoothTimestamp,EpochTimestamp,CSVCumulativeCounter,LSLCumulativeCounter," + strovaTail);
}

TEST_F(PacketForms, CsvRowsAreExactWithNonFiniteFloatsAsZero) {
    EXPECT_EQ(pavikSample().toCSV(withoutLsl_),
              "2023-11-14T22:13:20.042,00:20:34.567,-123,200,1.23457e+06,0.0001,1000.5,2000.5,3000.5,4000.5,"
              "5000.5,6000.5,7000.5,8000.5,9000.5,10000.5,11000.5,12000.5,-1,2,-3,4,-5,6,171");
    EXPECT_EQ(drusselSample().toCSV(withoutLsl_),
              "2023-11-14T22:13:20.042,00:20:34.567,-123,200,1.23457e+06,0.0001,1000.5,2000.5,3000.5,4000.5,"
              "5000.5,6000.5,-1,2,-3,4,-5,6,812.5,0.0,0.0,171");
    const std::string strovaValues = "255,0.0,3.25,-0.25,-0.5,-0.75,-1,-1.25,-1.5,-1.75,-2,-2.25,-2.5,-2.75,-3";
    EXPECT_EQ(strovaSample().toCSV(withLsl_), "2023-11-14T22:13:20.042,00:20:34.567,7,4000000," + strovaValues);
    EXPECT_EQ(strovaSample().toCSV(withoutLsl_), "2023-11-14T22:13:20.042,00:20:34.567,7," + strovaValues);
}

TEST_F(PacketForms, RowsHaveAsManyColumnsAsTheirHeader) {
    for (const Connection* connection : {&withLsl_, &withoutLsl_}) {
        const auto strova = strovaSample();
        EXPECT_EQ(columnCount(strova.toCSV(*connection)), columnCount(strova.getCSVHeader(*connection)));
        EXPECT_EQ(columnCount(strova.getCSVHeader(*connection)), connection->options.enableLsl ? 19u : 18u);
    }
    // Pavik has 6 leading columns, 12 channels, 6 motion axes and the checksum, 25 in all. Drussel
    // has 6 channels but three extra sensor columns: 6 + 6 + 6 + 3 + 1 = 22.
    EXPECT_EQ(columnCount(pavikSample().toCSV(withoutLsl_)), 25u);
    EXPECT_EQ(columnCount(drusselSample().toCSV(withoutLsl_)), 22u);
    // The Bluetooth time takes 23 characters, so offset 23 is the comma after it. The 14
    // characters from there hold the elapsed time of a default packet, which is zero.
    EXPECT_EQ(ProtocolStrovaDataPacket().toCSV(withoutLsl_).substr(23, 14), ",00:00:00.000,");
}

// A packet whose row cannot be built, to reach the fallback row.
template <class Base>
class FailingRow : public Base {
public:
    // toCSV is expected to absorb this exception and return the zero row. The override keyword
    // makes the build fail if the base signature changes, instead of leaving a function that
    // nothing calls.
    std::string buildCSVRow(const Connection&) const override { throw std::runtime_error("no row"); }
};

// Compares character by character with the shape, where d stands for a digit and the rest must be
// equal. Only the form is checked, so 9999-99-99T99:99:99.999 passes too. The length test comes
// first because the loop indexes text with the shape's positions.
bool isLocalTimeText(const std::string& text) {
    const std::string shape = "dddd-dd-ddTdd:dd:dd.ddd";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

std::string repeated(const std::string& column, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += column;
    return text;
}

// The zero row keeps the column count of the family's normal row, so the columns stay aligned
// after a failure. Its first column holds a time that is checked by form, not by value.
TEST_F(PacketForms, ARowThatCannotBeBuiltBecomesTheZeroRowOfItsFamily) {
    const std::string fourteenZeros = repeated(",0.0", 14);
    // The zeros differ in spelling. For Pavik the offset, marker and Ref read 0, DRL and the 12
    // channels are the 13 times 0.0, and 6 axes plus the checksum are the 7 times 0. Strova has
    // two integer zeros, or three with the LSL counter, before 14 times 0.0.
    const std::vector<std::pair<std::string, std::string>> rows{
        {FailingRow<ProtocolPavikDataPacket>().toCSV(withoutLsl_),
         ",00:00:00.000,0,0,0" + repeated(",0.0", 13) + repeated(",0", 7)},
        {FailingRow<ProtocolDrusselDataPacket>().toCSV(withoutLsl_),
         ",00:00:00.000,0,0,0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0,0,0,0,0,0,0.0,0.0,0.0,0"},
        {FailingRow<ProtocolStrovaDataPacket>().toCSV(withoutLsl_), ",00:00:00.000,0,0" + fourteenZeros},
        {FailingRow<ProtocolStrovaDataPacket>().toCSV(withLsl_), ",00:00:00.000,0,0,0" + fourteenZeros},
    };
    for (const auto& [row, zeros] : rows) {
        // substr(23) throws on a row shorter than 23 characters, so such a row has to end the test
        // here.
        ASSERT_GT(row.size(), 23u);
        EXPECT_TRUE(isLocalTimeText(row.substr(0, 23))) << row;
        EXPECT_EQ(row.substr(23), zeros);
    }
    EXPECT_EQ(columnCount(rows[0].first), 25u);
    EXPECT_EQ(columnCount(rows[1].first), 22u);
}

// Six significant digits are expected: 1234567 becomes 1.23457e+06 and 0.00001 becomes 1e-05,
// while 0.0001 stays plain. Negative zero keeps its sign and gives -0.
TEST_F(PacketForms, FloatColumnsMatchAStandardStreamsDefaultFormatting) {
    const float values[] = {0.0f,          -0.0f,      1.0f,         0.1f,      -3.14159265f,
                            0.0001f,       0.00001f,   0.000012345f, 99999.95f, 123456.0f,
                            999999.5f,     1234567.0f, 16777216.0f,  1e-45f,    1.17549435e-38f,
                            3.4028235e38f, -2.5e-7f,   42.0f};
    for (const float value : values) {
        std::ostringstream expected;
        expected << value;
        packet_fields::RowBuffer row;
        packet_fields::writeFloat(row, value);
        EXPECT_EQ(fmt::to_string(row), expected.str()) << value;
    }
}

// The columns used to be written with fmt's "{:g}": values where six digits round up into the next
// power of ten, exact halves (kept even), the edges of plain notation and of the double arithmetic
// used, then random bit patterns.
TEST_F(PacketForms, FloatColumnsMatchFmtsGeneralFormatForAnyBits) {
    // 123456.5 lies halfway and goes to the even 123456, while 123457.5 goes to 123458. 999999.5
    // rounds up to seven digits and so becomes 1e+06, but 999999.4 stays 999999.
    std::vector<float> values{999999.5f, 999999.4f, 9999995.0f,  0.0001f,     0.00009999995f, 0.000099999f,
                              99999.95f, 123456.5f, 123457.5f,   1234565.0f,  1234575.0f,     0.5f,
                              2.5f,      100000.0f, 1000000.0f,  1e-17f,      1e-18f,         9.9999e-18f,
                              1e27f,     1e28f,     1e29f,       16777216.0f, 3.4028235e38f,  1.17549435e-38f,
                              1e-45f,    0.1f,      1.0f / 3.0f, 7e-5f,       65504.0f,       1.5e-6f};
    // The count is read once before the loop because push_back grows the vector; comparing with
    // values.size() would keep the loop running.
    for (std::size_t i = 0, count = values.size(); i < count; ++i) values.push_back(-values[i]);
    std::mt19937 random(77);
    // mt19937 may return a type wider than 32 bits, while bit_cast needs equal sizes, hence the
    // inner cast. The fixed seed above repeats the same values on each run.
    for (int i = 0; i < 300'000; ++i) values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    for (const float value : values) {
        if (!std::isfinite(value)) continue;
        packet_fields::RowBuffer row;
        packet_fields::writeFloat(row, value);
        ASSERT_EQ(fmt::to_string(row), fmt::format("{:g}", value)) << std::bit_cast<std::uint32_t>(value);
    }
}

// Values are matched to the channel descriptions by position: EEG channels first, then the order
// that getLslChannelDescriptions lists. Strova's NaN ref is sent as 0, and a sensorQuality packet
// gives no sample although its channels are filled.
TEST_F(PacketForms, LslSamplesFollowTheChannelDescriptionOrder) {
    EXPECT_EQ(pavikSample().toLSL(),
              (std::vector<float>{1000.5f, 2000.5f,  3000.5f,  4000.5f,  5000.5f, 6000.5f,    7000.5f, 8000.5f,
                                  9000.5f, 10000.5f, 11000.5f, 12000.5f, 200.0f,  1234567.0f, 0.0001f, -1.0f,
                                  2.0f,    -3.0f,    4.0f,     -5.0f,    6.0f,    -123.0f}));
    EXPECT_EQ(drusselSample().toLSL(),
              (std::vector<float>{1000.5f, 2000.5f, 3000.5f, 4000.5f, 5000.5f, 6000.5f, 200.0f, 1234567.0f, 0.0001f,
                                  -1.0f, 2.0f, -3.0f, 4.0f, -5.0f, 6.0f, 812.5f, 0.0f, 0.0f, -123.0f}));
    EXPECT_EQ(strovaSample().toLSL(),
              (std::vector<float>{-0.25f, -0.5f, -0.75f, -1.0f, -1.25f, -1.5f, -1.75f, -2.0f, -2.25f, -2.5f, -2.75f,
                                  -3.0f, 0.0f, 3.25f, 4000000.0f, 7.0f}));
    auto sensorQuality = strovaSample();
    sensorQuality.packetType = "sensorQuality";
    EXPECT_TRUE(sensorQuality.toLSL().empty());
}

TEST_F(PacketForms, NegativeCountersStayNegativeInRowsAndSamples) {
    auto packet = strovaSample();
    packet.csvCumulativeCounter = -3;
    packet.lslCumulativeCounter = -1;
    EXPECT_EQ(packet.toCSV(withLsl_).substr(0, 44), "2023-11-14T22:13:20.042,00:20:34.567,-3,-1,2");
    const auto sample = packet.toLSL();
    // Indexes 14 and 15 follow 12 channels, ref and drl. An unsigned 32-bit step on the way would
    // give about 4.29e9 here instead of a negative number.
    EXPECT_EQ(sample[14], -1.0f);
    EXPECT_EQ(sample[15], -3.0f);
}

// The order must match the alternatives of the field map's variant, because kindsOf casts
// value.index() straight to this enum. Reordering either side would make the comparisons wrong
// without a build error.
enum class Kind { Integer, Float, Text };

std::map<std::string, Kind> kindsOf(const FieldMap& map) {
    std::map<std::string, Kind> kinds;
    for (const auto& [key, value] : map) kinds[key] = static_cast<Kind>(value.index());
    return kinds;
}

std::map<std::string, Kind> motionKinds(std::size_t channels) {
    std::map<std::string, Kind> kinds{{"bluetoothTimestamp", Kind::Text},
                                      {"epochTimestamp", Kind::Text},
                                      {"timestampOffset", Kind::Integer},
                                      {"eventMarker", Kind::Integer},
                                      {"checksum", Kind::Integer},
                                      {"ref", Kind::Float},
                                      {"drl", Kind::Float},
                                      {"accelerometerX", Kind::Integer},
                                      {"accelerometerY", Kind::Integer},
                                      {"accelerometerZ", Kind::Integer},
                                      {"gyroscopeX", Kind::Integer},
                                      {"gyroscopeY", Kind::Integer},
                                      {"gyroscopeZ", Kind::Integer}};
    for (std::size_t i = 1; i <= channels; ++i) kinds["ch" + std::to_string(i) + "RawEEG"] = Kind::Float;
    return kinds;
}

TEST_F(PacketForms, FieldMapsHoldTheDescribedKeysAndKinds) {
    EXPECT_EQ(kindsOf(pavikSample().toFieldMap()), motionKinds(12));
    auto drussel = motionKinds(6);
    drussel.insert(
        {{"heartRate", Kind::Float}, {"contactMicrophoneCh1", Kind::Float}, {"contactMicrophoneCh2", Kind::Float}});
    EXPECT_EQ(kindsOf(drusselSample().toFieldMap()), drussel);

    std::map<std::string, Kind> strova{{"bluetoothTimestamp", Kind::Text},
                                       {"epochTimestamp", Kind::Text},
                                       {"eventId", Kind::Integer},
                                       {"counter", Kind::Integer},
                                       {"featureStatus", Kind::Integer},
                                       {"checksum", Kind::Integer},
                                       {"lslCumulativeCounter", Kind::Integer},
                                       {"csvCumulativeCounter", Kind::Integer},
                                       {"ref", Kind::Float},
                                       {"drl", Kind::Float}};
    for (int i = 1; i <= 12; ++i) strova["ch" + std::to_string(i) + "RawEEG"] = Kind::Float;
    EXPECT_EQ(kindsOf(strovaSample().toFieldMap()), strova);

    auto sensorQuality = strovaSample();
    sensorQuality.packetType = "sensorQuality";
    // The key packetType appears once the member is set to sensorQuality; the plain sample's map
    // above must not contain it.
    strova["packetType"] = Kind::Text;
    EXPECT_EQ(kindsOf(sensorQuality.toFieldMap()), strova);
}

// Keys in ascending order let the page-batch text be streamed rather than sorted.
TEST_F(PacketForms, EveryFamilyHandsOutItsFieldsInAscendingKeyOrder) {
    // Records the keys in call order, which a map would not show. Each key is copied into a
    // string, so the list does not depend on how long the passed view stays valid.
    class KeyList final : public FieldSink {
    public:
        void integerField(std::string_view key, std::int32_t) override { keys.emplace_back(key); }
        void floatField(std::string_view key, float) override { keys.emplace_back(key); }
        void textField(std::string_view key, std::string_view) override { keys.emplace_back(key); }
        std::vector<std::string> keys;
    };
    auto sensorQuality = strovaSample();
    sensorQuality.packetType = "sensorQuality";
    const ProtocolStrovaP2DataPacket metrics({}, kSampleTime);
    const auto pavik = pavikSample();
    const auto drussel = drusselSample();
    const auto strova = strovaSample();
    for (const Packet* packet : std::vector<const Packet*>{&pavik, &drussel, &strova, &sensorQuality, &metrics}) {
        KeyList list;
        packet->writeFields(list);
        EXPECT_EQ(list.keys.size(), packet->toFieldMap().size());
        // greater_equal finds a neighbour pair that is not strictly ascending, so equal keys fail
        // as well. Order is by bytes: ch10RawEEG comes before ch1RawEEG, because '0' sorts before
        // 'R'.
        EXPECT_TRUE(std::adjacent_find(list.keys.begin(), list.keys.end(), std::greater_equal<>()) == list.keys.end())
            << fmt::format("{}", fmt::join(list.keys, ","));
    }
}

// std::get throws on the wrong alternative and at() on a missing key, so a line here checks key,
// type and value at once.
TEST_F(PacketForms, FieldMapValuesAreTheMembersWithNonFiniteFloatsAsZero) {
    const auto strova = strovaSample().toFieldMap();
    EXPECT_EQ(std::get<std::string>(strova.at("bluetoothTimestamp")), "2023-11-14T22:13:20.042");
    EXPECT_EQ(std::get<std::string>(strova.at("epochTimestamp")), "00:20:34.567");
    EXPECT_EQ(std::get<std::int32_t>(strova.at("counter")), 255);
    EXPECT_EQ(std::get<std::int32_t>(strova.at("checksum")), 54321);
    EXPECT_EQ(std::get<float>(strova.at("ref")), 0.0f);
    EXPECT_EQ(std::get<float>(strova.at("ch12RawEEG")), -3.0f);

    const auto drussel = drusselSample().toFieldMap();
    EXPECT_EQ(std::get<std::int32_t>(drussel.at("eventMarker")), 200);
    EXPECT_EQ(std::get<std::int32_t>(drussel.at("timestampOffset")), -123);
    EXPECT_EQ(std::get<float>(drussel.at("contactMicrophoneCh1")), 0.0f);
    EXPECT_EQ(std::get<float>(drussel.at("contactMicrophoneCh2")), 0.0f);
    EXPECT_EQ(std::get<float>(drussel.at("heartRate")), 812.5f);
}

}  // namespace
}  // namespace ostrelle
