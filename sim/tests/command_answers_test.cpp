// Command answers shaped per command, bytes injected into the RFCOMM channels, and commands cut short: what
// a client reads on the socket, and the command log staying complete.
#include <gtest/gtest.h>

#include "frame_checks.hpp"
#include "raw_channel.hpp"

namespace ostrelle::sim::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
constexpr std::uint64_t kAddress = 0x001A7DDA7113;

// Framed requests: byte 3 counts the payload after the two ids, so this one has nine bytes with a
// payload of 0xFF, while the firmware request below has length 0 and ends after eight.
const Bytes kGetBattery{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x14, 0xFF};
const Bytes kGetCount{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x1E, 0xFF};
const Bytes kGetFirmware{0xFF, 0x04, 0x00, 0x00, 0x00, 0x1D, 0x00, 0x05};
const Bytes kGetEegMode{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x49, 0xFF};
// The length byte is 2, for the status 0xF1 and the value 87.
const Bytes kBatteryAnswer{0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x14, 0xF1, 87};
const Bytes kEegModeAnswer{0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x49, 0xF1, 0x00};
const Bytes kTwoByteBattery{0xF7, 0x05};
const Bytes kTwoByteGetClock{0xF7, 0x02};
const Bytes kTwoByteBatteryAnswer{0xF6, 0x05, 0xF1, 0x00, 0x00, 0xAE, 0x42};  // 87.0
// The seconds are little-endian: 00 F1 53 65 is 0x6553F100, or 1700000000, followed by a UTC
// offset of 0 minutes.
const Bytes kTwoByteClockAnswer{0xF6, 0x02, 0xF1, 0x00, 0xF1, 0x53, 0x65, 0x00, 0x00};
// Sets 0x0E10 = 3600 seconds and 0x3C = 60 minutes of offset. This is the one two-byte command
// here with a payload, six bytes after the command byte.
const Bytes kTwoByteUpdateClock{0xF7, 0x01, 0x10, 0x0E, 0x00, 0x00, 0x3C, 0x00};

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A headset whose commands go where the family takes them: the main model's command channel, or the data
// channel of a two-byte family, where every frame is left out so that only answers flow.
struct CommandRoad {
    // Tests must still check channel with ASSERT_TRUE: a constructor cannot return early through a
    // fatal assertion, so a failed connect is only recorded here.
    explicit CommandRoad(Family of, Faults faults = {}) : family(of) {
        HeadsetConfig headset = headsetOf(family, kAddress);
        headset.faults = std::move(faults);
        if (family != Family::Strova) headset.faults.dropEvery = 1;
        sim = std::make_unique<SimulatorFixture>(configOf(headset));
        // Strova takes commands on channel 1; the other families take them on channel 6, where
        // their frames also go.
        channel = sim->rfcomm(kAddress, family == Family::Strova ? 1 : 6);
        EXPECT_TRUE(channel);
    }
    Headset& headset() { return sim->simulator.headset(kAddress); }
    // A second command with a short, known answer. Answers keep their order, so once this one is
    // read, whatever the headset had to say to the command before it has arrived as well.
    Bytes probe() const { return family == Family::Strova ? kGetEegMode : kTwoByteUpdateClock; }
    Bytes probeAnswer() const { return family == Family::Strova ? kEegModeAnswer : Bytes{0xF6, 0x01, 0xF1}; }

    Family family;
    std::unique_ptr<SimulatorFixture> sim;
    // Declared after sim, so it is destroyed first and the socket closes while the simulator still
    // exists.
    std::optional<RawChannel> channel;
};

struct ShapeCase {
    const char* name;
    Family family;
    // Shapes keyed by the four hex digits of the command; for a two-byte family these are the mark
    // 0xF7 and the command byte, as in F705.
    json answers;
    Bytes command;
    Bytes answer;                  // what the client reads for the command (before the probe's answer)
    // Shows where a split falls, which the joined bytes alone would hide. Zero skips the check.
    std::size_t firstReceive = 0;  // when set: the first receive holds exactly this many bytes
    friend void PrintTo(const ShapeCase& value, std::ostream* out) { *out << value.name; }
};

class AnswerShaping : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(AnswerShaping, ShapesOnlyTheNamedCommandAndLogsIt) {
    const ShapeCase& param = GetParam();
    CommandRoad road(param.family);
    ASSERT_TRUE(road.channel);
    // A long longest wait between pieces: the reader below always takes the first piece before the second is written.
    ASSERT_EQ(road.sim->control(
                  kAddress, {{"op", "faults"}, {"faults", {{"answers", param.answers}, {"split_pause_ms", 10'000}}}}),
              json({{"ok", true}}));
    road.channel->send(param.command);
    road.channel->send(road.probe());  // unshaped: its answer closes what the command got
    if (param.firstReceive != 0) {
        // A single receive returns what has been written so far, which is the first piece alone
        // because the pause holds the second back.
        const Bytes first = road.channel->receive();
        ASSERT_EQ(first.size(), param.firstReceive);
        const Bytes rest = road.channel->read(param.answer.size() - first.size());
        EXPECT_EQ(joined({first, rest}), param.answer);
    } else {
        // A withheld answer is empty, so this asks for zero bytes and the probe's answer below is
        // the first thing read.
        EXPECT_EQ(road.channel->read(param.answer.size()), param.answer);
    }
    // Had the command left an extra byte behind, it would show up here in front of the probe's
    // answer.
    EXPECT_EQ(road.channel->read(road.probeAnswer().size()), road.probeAnswer());
    EXPECT_FALSE(road.channel->readableNow());

    // Shaping changes only what goes out: the log holds the command as received even when its
    // answer was withheld or failed.
    const auto log = road.headset().commandLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bytes, param.command);
    EXPECT_EQ(log[1].bytes, road.probe());
}

// A wrong_id of true answers with the next id, 0314 as 0315 and F705 as F706, of which the
// two-byte form shows only 06. Truncating does not adjust the length byte. With all switches
// together the nine-byte failure answer gets id 0315, is cut to eight bytes, split after four and
// sent twice, 16 bytes in all.
INSTANTIATE_TEST_SUITE_P(
    Shapes, AnswerShaping,
    ::testing::Values(
        ShapeCase{"fail",
                  Family::Strova,
                  {{"0314", {{"fail", true}}}},
                  kGetBattery,
                  {0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x14, 0xF0}},
        ShapeCase{"withhold", Family::Strova, {{"0314", {{"withhold", true}}}}, kGetBattery, {}},
        ShapeCase{"wrong_id_next",
                  Family::Strova,
                  {{"0314", {{"wrong_id", true}}}},
                  kGetBattery,
                  {0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x15, 0xF1, 87}},
        ShapeCase{"wrong_id_given",
                  Family::Strova,
                  {{"0314", {{"wrong_id", "0332"}}}},
                  kGetBattery,
                  {0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x32, 0xF1, 87}},
        ShapeCase{"truncate_to_status",
                  Family::Strova,
                  {{"0314", {{"truncate", 9}}}},
                  kGetBattery,
                  {0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x14, 0xF1}},
        ShapeCase{"count_without_count_byte",
                  Family::Strova,
                  {{"031E", {{"truncate", 10}}}},
                  kGetCount,
                  {0xFF, 0x03, 0x00, 0x03, 0x09, 0x9A, 0x03, 0x1E, 0xF1, 0x00}},
        ShapeCase{"firmware_short",
                  Family::Strova,
                  {{"0005", {{"truncate", 11}}}},
                  kGetFirmware,
                  {0xFF, 0x03, 0x00, 0x06, 0x00, 0x1D, 0x00, 0x05, 0xF1, '1', '.'}},
        ShapeCase{"duplicate",
                  Family::Strova,
                  {{"0314", {{"duplicate", true}}}},
                  kGetBattery,
                  joined({kBatteryAnswer, kBatteryAnswer})},
        ShapeCase{"split_after_nine", Family::Strova, {{"0314", {{"split_at", 9}}}}, kGetBattery, kBatteryAnswer, 9},
        ShapeCase{"split_after_two", Family::Strova, {{"0314", {{"split_at", 2}}}}, kGetBattery, kBatteryAnswer, 2},
        ShapeCase{
            "split_past_the_end_is_whole", Family::Strova, {{"0314", {{"split_at", 10}}}}, kGetBattery, kBatteryAnswer},
        ShapeCase{
            "all_at_once",
            Family::Strova,
            {{"0314", {{"fail", true}, {"wrong_id", true}, {"truncate", 8}, {"duplicate", true}, {"split_at", 4}}}},
            kGetBattery,
            {0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x15, 0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x15},
            4},
        ShapeCase{"two_byte_fail", Family::Pavik, {{"F705", {{"fail", true}}}}, kTwoByteBattery, {0xF6, 0x05, 0xF0}},
        ShapeCase{"two_byte_withhold", Family::Pavik, {{"F705", {{"withhold", true}}}}, kTwoByteBattery, {}},
        ShapeCase{"two_byte_wrong_id",
                  Family::Drussel,
                  {{"F705", {{"wrong_id", true}}}},
                  kTwoByteBattery,
                  {0xF6, 0x06, 0xF1, 0x00, 0x00, 0xAE, 0x42}},
        ShapeCase{
            "two_byte_short_clock", Family::Pavik, {{"F702", {{"truncate", 3}}}}, kTwoByteGetClock, {0xF6, 0x02, 0xF1}},
        ShapeCase{"two_byte_split",
                  Family::Drussel,
                  {{"F705", {{"split_at", 3}}}},
                  kTwoByteBattery,
                  kTwoByteBatteryAnswer,
                  3},
        ShapeCase{"two_byte_duplicate",
                  Family::Pavik,
                  {{"F705", {{"duplicate", true}}}},
                  kTwoByteBattery,
                  joined({kTwoByteBatteryAnswer, kTwoByteBatteryAnswer})}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(AnswerDelay, ACommandsOwnDelayReplacesTheGlobalOne) {
    const struct {
        const char* name;
        json faults;
        std::chrono::milliseconds wait;
    } table[] = {
        {"own delay", {{"answers", {{"0314", {{"delay_ms", 300}}}}}}, 300ms},
        {"own delay under a global one",
         {{"response_delay_ms", 1000}, {"answers", {{"0314", {{"delay_ms", 300}}}}}},
         300ms},
        {"own zero delay under a global one",
         {{"response_delay_ms", 1000}, {"answers", {{"0314", {{"delay_ms", 0}}}}}},
         0ms},
        {"global delay only", {{"response_delay_ms", 200}, {"answers", {{"0331", {{"delay_ms", 0}}}}}}, 200ms},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // A new headset for each row, so the clock, the log and the faults start afresh.
        CommandRoad road(Family::Strova);
        ASSERT_TRUE(road.channel);
        ASSERT_EQ(road.sim->control(kAddress, {{"op", "faults"}, {"faults", row.faults}}), json({{"ok", true}}));
        road.channel->send(kGetBattery);
        // The delay runs on the simulator's clock from the moment the command arrives, so the
        // clock may move only after the headset has it. Advanced earlier, the wait would start
        // late and the last millisecond below would not release the answer.
        ASSERT_TRUE(road.headset().waitForCommands(1, kBoundedWait));
        if (row.wait.count() > 0) {
            // Checks both sides of the limit: silent at 299 ms of 300, answered at 300. A zero
            // delay skips this, so the answer must come without the clock moving.
            road.sim->advance(row.wait - 1ms);
            EXPECT_FALSE(road.channel->readableNow());
            road.sim->advance(1ms);
        }
        EXPECT_EQ(road.channel->read(kBatteryAnswer.size()), kBatteryAnswer);
    }
}

TEST(AnswerShaping, AppliesToTheMainModelsGattAnswersWithoutCuts) {
    // Over GATT a command starts straight with its ids, without the four bytes that lead a framed
    // one.
    const Bytes battery{0x09, 0x9A, 0x03, 0x14, 0xFF};
    const Bytes eegMode{0x09, 0x9A, 0x03, 0x49};
    const Bytes eegModeAnswer{0x09, 0x9A, 0x03, 0x49, 0xF1, 0x00};
    const struct {
        const char* name;
        json answers;
        std::vector<Bytes> notifications;  // before the probe's answer
    } table[] = {
        {"duplicate with a wrong id",
         {{"0314", {{"duplicate", true}, {"wrong_id", true}}}},
         {{0x09, 0x9A, 0x03, 0x15, 0xF1, 87}, {0x09, 0x9A, 0x03, 0x15, 0xF1, 87}}},
        {"truncated, split ignored", {{"0314", {{"truncate", 5}, {"split_at", 2}}}}, {{0x09, 0x9A, 0x03, 0x14, 0xF1}}},
        {"failed", {{"0314", {{"fail", true}}}}, {{0x09, 0x9A, 0x03, 0x14, 0xF0}}},
        {"withheld", {{"0314", {{"withhold", true}}}}, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        HeadsetConfig headset = headsetOf(Family::Strova, kAddress);
        headset.rfcomm = false;
        headset.ble = true;
        headset.faults = parseFaults({{"answers", row.answers}});
        SimulatorFixture sim(configOf(headset));
        int error = 0;
        RawChannel channel(
            link::connectUnix(link::bleSocketPath(sim.folder.path().string(), kAddress), SOCK_SEQPACKET, error));
        std::uint32_t id = 0;
        const auto request = [&](link::Op op, Bytes body) {
            channel.send(link::encode(link::Request{op, ++id, std::move(body)}));
        };
        request(link::Op::WriteDescriptor, {22, 0, 1});  // notify on the response characteristic
        // The body starts with the two bytes that name the target, followed by the command itself.
        request(link::Op::Write, joined({{21, 0}, battery}));
        request(link::Op::Write, joined({{21, 0}, eegMode}));
        std::vector<Bytes> notifications;
        // Write responses and notifications arrive mixed on one link, so responses are checked and
        // passed over until the probe's answer ends the loop. Twenty messages bound it, should
        // that answer never come.
        for (int message = 0; message < 20; ++message) {
            const auto decoded = link::decodeFromDevice(channel.receive());
            ASSERT_TRUE(decoded);
            if (const auto* response = std::get_if<link::Response>(&*decoded)) {
                EXPECT_EQ(response->error, 0u);
                continue;
            }
            const Bytes value = std::get<link::Notification>(*decoded).value;
            if (value == eegModeAnswer) break;
            notifications.push_back(value);
        }
        // Whole notifications are compared, so a split answer would show as two entries instead of
        // one.
        EXPECT_EQ(notifications, row.notifications);
        EXPECT_EQ(sim.simulator.headset(kAddress).commandLog().size(), 2u);
    }
}

TEST(AnswerShapingSwitches, GlobalSwitchesStillApplyAndPerCommandEntriesMerge) {
    CommandRoad road(Family::Strova);
    ASSERT_TRUE(road.channel);
    ASSERT_TRUE(road.sim->control(kAddress,
                                  {{"op", "faults"}, {"faults", {{"answers", {{"0314", {{"truncate", 9}}}}}}}})["ok"]);
    // This second request names only 031E and a global switch, yet the truncation set before
    // stays: entries of answers merge by command, which makes two.
    ASSERT_TRUE(road.sim->control(
        kAddress,
        {{"op", "faults"}, {"faults", {{"fail", {"0349"}}, {"answers", {{"031E", {{"wrong_id", true}}}}}}}})["ok"]);
    Faults faults = road.headset().faults();
    EXPECT_EQ(faults.answers.size(), 2u);
    road.channel->send(kGetBattery);
    EXPECT_EQ(road.channel->read(9), Bytes(kBatteryAnswer.begin(), kBatteryAnswer.begin() + 9));
    road.channel->send(kGetEegMode);
    // The global list names 0349, which has no entry of its own, and the failure answer has length
    // 1 for the status alone.
    EXPECT_EQ(road.channel->read(9), (Bytes{0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x49, 0xF0}));

    // An empty entry clears one command's shape; null clears them all.
    ASSERT_TRUE(
        road.sim->control(kAddress, {{"op", "faults"}, {"faults", {{"answers", {{"0314", json::object()}}}}}})["ok"]);
    EXPECT_EQ(road.headset().faults().answers.count(0x0314), 0u);
    // The entry for 031E shows that the empty one removed just its own command.
    EXPECT_EQ(road.headset().faults().answers.count(0x031E), 1u);
    ASSERT_TRUE(road.sim->control(kAddress, {{"op", "faults"}, {"faults", {{"answers", nullptr}}}})["ok"]);
    EXPECT_TRUE(road.headset().faults().answers.empty());

    // The library's own form of the same switch.
    faults = {};
    faults.answers[0x0314].splitAt = 9;
    faults.answers[0x0314].duplicate = true;
    // The switches above were set on a local copy; nothing reaches the headset until this call.
    road.headset().setFaults(faults);
    road.channel->send(kGetBattery);
    // Two answers of ten bytes. The read gathers bytes across the split after nine, so only the
    // total is checked here.
    EXPECT_EQ(road.channel->read(20), joined({kBatteryAnswer, kBatteryAnswer}));
}

struct InjectCase {
    const char* name;
    Family family;
    json faults;           // set before the channels open
    json injection;        // an "inject" request without op and address; null for none
    Bytes command;         // sent on the command road afterwards, when not empty
    // For a two-byte family both are the same socket, as commands and frames share the data
    // channel.
    bool readDataChannel;  // where the expected bytes show: the data channel or the command road
    Bytes expected;
    friend void PrintTo(const InjectCase& value, std::ostream* out) { *out << value.name; }
};

class ByteInjection : public ::testing::TestWithParam<InjectCase> {};

TEST_P(ByteInjection, BytesGoOutWhereAndWhenAsked) {
    const InjectCase& param = GetParam();
    HeadsetConfig headset = headsetOf(param.family, kAddress);
    if (!param.faults.is_null()) headset.faults = parseFaults(param.faults);
    SimulatorFixture sim(configOf(headset));
    // Injected before any channel is open, so the bytes have to wait for the channel to connect,
    // or for the command they are tied to.
    if (!param.injection.is_null()) {
        json request = param.injection;
        request["op"] = "inject";
        ASSERT_EQ(sim.control(kAddress, request), json({{"ok", true}}));
    }
    const int dataChannel = headset.effectiveDataChannel();
    auto data = sim.rfcomm(kAddress, dataChannel);
    ASSERT_TRUE(data);
    std::optional<RawChannel> command;
    if (param.family == Family::Strova) {
        command = sim.rfcomm(kAddress, 1);
        ASSERT_TRUE(command);
    }
    // Commands go to the command channel for Strova and to the data channel otherwise; the two
    // references may name the same socket.
    RawChannel& road = param.family == Family::Strova ? *command : *data;
    RawChannel& shows = param.readDataChannel ? *data : road;
    if (!param.command.empty()) road.send(param.command);
    // No clock step comes before this read, so the bytes have to come without waiting for time to
    // pass.
    EXPECT_EQ(shows.read(param.expected.size()), param.expected);
    // A used injection is removed, so none may remain once its bytes are out.
    EXPECT_TRUE(sim.simulator.headset(kAddress).pendingInjections().empty());
}

// The last four bytes are the little-endian float 0x7FC00000, a NaN, in the place where the usual
// answer carries 87.0.
const Bytes kNaNBattery{0xF6, 0x05, 0xF1, 0x00, 0x00, 0xC0, 0x7F};
// Ends in FF 03, the bytes that begin a framed answer, so a reader may take the tail for the start
// of one.
const Bytes kGarbage{0x00, 0x13, 0x37, 0xFF, 0x03};

// Bytes may be given as spaced hex, unspaced hex or a list of numbers. In the last case the order
// of the description does not decide: EE has no condition and goes out first, while the other
// waits for F702's answer and follows it.
INSTANTIATE_TEST_SUITE_P(
    Injections, ByteInjection,
    ::testing::Values(InjectCase{"command_channel_at_once",
                                 Family::Strova,
                                 nullptr,
                                 {{"channel", "command"}, {"bytes", "00 13 37 FF 03"}},
                                 {},
                                 false,
                                 kGarbage},
                      InjectCase{"command_channel_after_answer",
                                 Family::Strova,
                                 nullptr,
                                 {{"channel", "command"}, {"bytes", "001337FF03"}, {"after", "0314"}},
                                 kGetBattery,
                                 false,
                                 joined({kBatteryAnswer, kGarbage})},
                      InjectCase{"data_channel_after_a_command_channel_answer",
                                 Family::Strova,
                                 nullptr,
                                 {{"channel", "data"}, {"bytes", {0xAA, 0xEF}}, {"after", "0314"}},
                                 kGetBattery,
                                 true,
                                 {0xAA, 0xEF}},
                      InjectCase{"unsolicited_answer_before_the_first_frame",
                                 Family::Pavik,
                                 nullptr,
                                 {{"channel", "data"}, {"bytes", "F6 02 F1"}},
                                 {},
                                 true,
                                 {0xF6, 0x02, 0xF1}},
                      InjectCase{"nan_battery_in_place_of_the_answer",
                                 Family::Pavik,
                                 {{"answers", {{"F705", {{"withhold", true}}}}}},
                                 {{"channel", "data"}, {"bytes", "F6 05 F1 00 00 C0 7F"}, {"after", "F705"}},
                                 kTwoByteBattery,
                                 true,
                                 kNaNBattery},
                      InjectCase{"after_the_real_answer",
                                 Family::Drussel,
                                 nullptr,
                                 {{"bytes", "F6 02 F1"}, {"after", "F705"}},
                                 kTwoByteBattery,
                                 true,
                                 joined({kTwoByteBatteryAnswer, {0xF6, 0x02, 0xF1}})},
                      InjectCase{"from_the_description",
                                 Family::Drussel,
                                 {{"inject", {{{"bytes", "F6 02 F1"}, {"after", "F702"}}, {{"bytes", "EE"}}}}},
                                 nullptr,
                                 kTwoByteGetClock,
                                 true,
                                 joined({{0xEE}, kTwoByteClockAnswer, {0xF6, 0x02, 0xF1}})}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ByteInjectionLibrary, InjectedBytesNeverCutAFrameAndUnservedChannelsAreRefused) {
    SimulatorFixture sim(configOf(headsetOf(Family::Drussel, kAddress)));
    Headset& headset = sim.simulator.headset(kAddress);
    auto data = sim.rfcomm(kAddress, 6);
    ASSERT_TRUE(data && headset.waitForDataChannels(1, kBoundedWait));
    sim.advance(40ms);  // five frames
    headset.inject({CommandChannel::DataChannel, {0xDE, 0xAD}, std::nullopt});
    sim.advance(40ms);
    // Ten frames of 76 bytes, from 80 ms at one frame each 8 ms, plus the two injected: 762 bytes.
    const Bytes stream = data->read(10 * 76 + 2);
    ASSERT_EQ(stream.size(), 10u * 76 + 2);
    // Whole frames, the two bytes between two of them.
    std::size_t at = 0;
    int injected = 0;
    while (at < stream.size()) {
        // The position stands on a boundary at each turn, and a frame starts with 0xAA, so 0xDE
        // here marks the injection. Had the two bytes landed inside a frame, the validity check
        // below would fail.
        if (stream[at] == 0xDE) {
            EXPECT_EQ(stream[at + 1], 0xAD);
            ++injected;
            at += 2;
            continue;
        }
        // The min keeps the range inside the stream when a tail is shorter than a frame.
        ASSERT_TRUE(isValidTwoByteFamilyFrame(
            Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                  stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + 76, stream.size()))),
            76))
            << "at " << at;
        at += 76;
    }
    EXPECT_EQ(injected, 1);

    // A Drussel headset has no command channel, so the library throws, and the same request
    // through control comes back as an error instead.
    EXPECT_THROW(headset.inject({CommandChannel::Framed, {0x00}, std::nullopt}), std::invalid_argument);
    EXPECT_TRUE(sim.control(kAddress, {{"op", "inject"}, {"channel", "command"}, {"bytes", "00"}}).contains("error"));
    // One hex digit is half a byte.
    EXPECT_TRUE(sim.control(kAddress, {{"op", "inject"}, {"bytes", "0"}}).contains("error"));
}

struct QuietCase {
    const char* name;
    Family family;
    json faults;
    Bytes partial;
    std::chrono::milliseconds quiet;  // clock time between the partial command and the next one
    Bytes next;
    Bytes answer;
    // Commands as the headset cut them from the stream, which shows whether the partial one was
    // dropped or joined.
    std::vector<Bytes> log;
    friend void PrintTo(const QuietCase& value, std::ostream* out) { *out << value.name; }
};

class PartialCommand : public ::testing::TestWithParam<QuietCase> {};

TEST_P(PartialCommand, IsDroppedAfterTheQuietTimeElseJoinsTheNextBytes) {
    const QuietCase& param = GetParam();
    CommandRoad road(param.family, param.faults.is_null() ? Faults{} : parseFaults(param.faults));
    ASSERT_TRUE(road.channel);
    road.channel->send(param.partial);
    // The partial bytes must be taken in at the old clock time. If the clock moved first, they
    // would be stamped with the new time, no gap would be seen and they would join the next
    // command.
    ASSERT_TRUE(road.headset().waitForReceivedBytes(param.partial.size(), kBoundedWait));
    // Simulated time, so the ten-second case does not wait ten seconds.
    road.sim->advance(param.quiet);
    road.channel->send(param.next);
    EXPECT_EQ(road.channel->read(param.answer.size()), param.answer);
    std::vector<Bytes> logged;
    for (const CommandRecord& record : road.headset().commandLog()) logged.push_back(record.bytes);
    EXPECT_EQ(logged, param.log);
}

// Six of nine bytes: the command id and the payload are missing.
const Bytes kCutBattery{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A};
// Four of eight bytes: half of the clock's seconds are there.
const Bytes kCutUpdateClock{0xF7, 0x01, 0x10, 0x0E};

// In framed_joined the parser still waits for nine bytes and fills them with FF 04 00: the command
// id reads FF04 with payload 00 and is answered with a failure. Of the six bytes left, it skips to
// the final FF and keeps that as a possible start, so the log has one entry. The limit is
// inclusive: 50 ms drops, 49 ms joins, and with the setting at 0 even ten seconds join.
INSTANTIATE_TEST_SUITE_P(
    QuietTimes, PartialCommand,
    ::testing::Values(
        QuietCase{
            "framed_dropped", Family::Strova, nullptr, kCutBattery, 50ms, kGetBattery, kBatteryAnswer, {kGetBattery}},
        // Not quiet long enough: the partial command takes the next command's first bytes as its id.
        QuietCase{"framed_joined",
                  Family::Strova,
                  nullptr,
                  kCutBattery,
                  49ms,
                  kGetBattery,
                  {0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0xFF, 0x04, 0xF0},
                  {{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0xFF, 0x04, 0x00}}},
        QuietCase{"framed_switched_off",
                  Family::Strova,
                  {{"command_quiet_ms", 0}},
                  kCutBattery,
                  10s,
                  kGetBattery,
                  {0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0xFF, 0x04, 0xF0},
                  {{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0xFF, 0x04, 0x00}}},
        QuietCase{"framed_longer_setting",
                  Family::Strova,
                  {{"command_quiet_ms", 500}},
                  kCutBattery,
                  500ms,
                  kGetBattery,
                  kBatteryAnswer,
                  {kGetBattery}},
        QuietCase{"two_byte_dropped",
                  Family::Pavik,
                  nullptr,
                  kCutUpdateClock,
                  50ms,
                  kTwoByteBattery,
                  kTwoByteBatteryAnswer,
                  {kTwoByteBattery}},
        // The cut update-clock command takes the next command and more as its clock payload.
        QuietCase{"two_byte_joined",
                  Family::Drussel,
                  nullptr,
                  kCutUpdateClock,
                  20ms,
                  {0xF7, 0x05, 0xF7, 0x02},
                  {0xF6, 0x01, 0xF1},
                  {{0xF7, 0x01, 0x10, 0x0E, 0xF7, 0x05, 0xF7, 0x02}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace ostrelle::sim::test
