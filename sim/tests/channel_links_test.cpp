// A channel or GATT link serves one connection at a time: a second connect is refused while the first is
// open, and the link takes connections again once that one has closed, whoever closed it.
#include <gtest/gtest.h>

#include <cerrno>

#include "frame_checks.hpp"
#include "raw_channel.hpp"

namespace ostrelle::sim::test {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t kAddress = 0x001A7DDA7113;

struct LinkCase {
    const char* name;
    Family family;
    CommandChannel link;
    int channel;  // RFCOMM channel number; none for the GATT link
    friend void PrintTo(const LinkCase& value, std::ostream* out) { *out << value.name; }
};

class ExclusiveLink : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override {
        HeadsetConfig headset = headsetOf(GetParam().family, kAddress);
        // BLE is switched on just for the GATT case, which connects to the BLE socket path.
        headset.ble = GetParam().link == CommandChannel::Gatt;
        headset.faults.alreadyStreaming = true;  // the main model's data channel carries frames unasked
        sim_ = std::make_unique<SimulatorFixture>(configOf(headset));
    }
    // An empty result means the connect failed; the error is written after either outcome, when
    // asked for.
    std::optional<RawChannel> connect(int* error = nullptr) {
        const std::string folder = sim_->folder.path().string();
        const bool gatt = GetParam().link == CommandChannel::Gatt;
        int failure = 0;
        // A sequenced-packet socket keeps message boundaries, so one receive on the GATT link
        // yields one message; the RFCOMM stream has none and is read by byte count.
        UniqueFd fd = link::connectUnix(
            gatt ? link::bleSocketPath(folder, kAddress) : link::rfcommSocketPath(folder, kAddress, GetParam().channel),
            gatt ? SOCK_SEQPACKET : SOCK_STREAM, failure);
        if (error) *error = failure;
        if (!fd) return std::nullopt;
        return RawChannel(std::move(fd));
    }
    // Whether the headset answers on this connection.
    bool served(RawChannel& channel) {
        switch (GetParam().link) {
            case CommandChannel::Framed:
                // A battery request of nine bytes; the headset's answer has ten.
                channel.send({0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x14, 0xFF});
                return channel.read(10).size() == 10;
            case CommandChannel::DataChannel: {
                // Injected bytes reach the open connection, or wait for it: once they are here, so is it.
                headset().inject({CommandChannel::DataChannel, {0x5A, 0xA5}, std::nullopt});
                if (channel.read(2) != Bytes{0x5A, 0xA5}) return false;
                // Strova frames are 63 bytes and Pavik frames 88; these are the two families whose
                // data channel the cases below use.
                const std::size_t size = GetParam().family == Family::Strova ? 63 : 88;
                sim_->advance(10ms);
                const Bytes frame = channel.read(size);
                // Five Strova frames, 315 bytes, come from 10 ms: one is read above and four here.
                // For Pavik the count is zero and nothing more is read.
                channel.read(size * (GetParam().family == Family::Strova ? 4 : 0));  // the rest of what 10 ms made
                return frame.size() == size && frame[0] == 0xAA;
            }
            case CommandChannel::Gatt: {
                // The id is echoed in the response, so 7 shows that the answer belongs to this
                // request.
                channel.send(link::encode(link::Request{link::Op::DeviceInfo, 7, {}}));
                const auto answer = link::decodeFromDevice(channel.receive());
                return answer && std::holds_alternative<link::Response>(*answer) &&
                       std::get<link::Response>(*answer).id == 7;
            }
        }
        return false;
    }
    Headset& headset() { return sim_->simulator.headset(kAddress); }

    // Built in SetUp, since its configuration depends on the test parameter.
    std::unique_ptr<SimulatorFixture> sim_;
};

TEST_P(ExclusiveLink, RefusesASecondConnectionUntilTheFirstCloses) {
    const CommandChannel link = GetParam().link;
    auto first = connect();
    ASSERT_TRUE(first);
    // A connect can succeed before the headset has taken the connection, so the test waits for the
    // count before trying the second one.
    ASSERT_TRUE(headset().waitForOpenChannels(link, 1, kBoundedWait));
    int error = 0;
    EXPECT_FALSE(connect(&error));
    EXPECT_EQ(error, ECONNREFUSED);
    EXPECT_TRUE(served(*first));  // the refused attempt took nothing from the first
    EXPECT_EQ(headset().openChannels(link), 1);

    first.reset();
    // The headset may notice the close some time after the reset, so the wait keeps this reconnect
    // from racing it; the loop below does without that wait.
    ASSERT_TRUE(headset().waitForOpenChannels(link, 0, kBoundedWait));
    auto again = connect();
    ASSERT_TRUE(again);
    ASSERT_TRUE(headset().waitForOpenChannels(link, 1, kBoundedWait));
    EXPECT_TRUE(served(*again));
    EXPECT_FALSE(connect(&error));
    EXPECT_EQ(error, ECONNREFUSED);

    // Closing and connecting again at once, as a client that reconnects does.
    for (int cycle = 0; cycle < 10; ++cycle) {
        again.reset();
        again = connect(&error);
        ASSERT_TRUE(again) << "cycle " << cycle << ", error " << error;
        ASSERT_TRUE(headset().waitForOpenChannels(link, 1, kBoundedWait));
    }
    EXPECT_TRUE(served(*again));
}

INSTANTIATE_TEST_SUITE_P(
    Links, ExclusiveLink,
    ::testing::Values(LinkCase{"main_model_command_channel", Family::Strova, CommandChannel::Framed, 1},
                      LinkCase{"main_model_data_channel", Family::Strova, CommandChannel::DataChannel, 25},
                      LinkCase{"pavik_data_channel", Family::Pavik, CommandChannel::DataChannel, 6},
                      LinkCase{"main_model_gatt_link", Family::Strova, CommandChannel::Gatt, 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ExclusiveLinks, AChannelTheHeadsetClosedTakesTheNextConnectionWithTheFramesGoingOn) {
    HeadsetConfig headset = headsetOf(Family::Drussel, kAddress);
    headset.faults.closeAfterFrames = 2;
    SimulatorFixture sim(configOf(headset));
    Headset& device = sim.simulator.headset(kAddress);
    auto first = sim.rfcomm(kAddress, 6);
    ASSERT_TRUE(first && device.waitForDataChannels(1, kBoundedWait));
    // Drussel frames come every 8 ms, so 16 ms make exactly the two after which the headset closes
    // the channel.
    sim.advance(16ms);
    // Offset 42 is the timestamp: two header bytes, six EEG floats and four more floats come
    // before it, 2 + 24 + 16.
    EXPECT_EQ(int32At(first->read(76), 42), 0);
    EXPECT_EQ(int32At(first->read(76), 42), 8);
    EXPECT_TRUE(first->closedByPeer());
    ASSERT_TRUE(device.waitForOpenChannels(CommandChannel::DataChannel, 0, kBoundedWait));
    auto second = sim.rfcomm(kAddress, 6);
    ASSERT_TRUE(second && device.waitForDataChannels(1, kBoundedWait));
    sim.advance(8ms);
    // A restarted sequence would read 0 here, and a frame lost between the sockets 24.
    EXPECT_EQ(int32At(second->read(76), 42), 16);  // one frame sequence, never split between two sockets
}

TEST(ExclusiveLinks, ACommandChannelOnTheDataChannelsNumberIsRefusedAtLoad) {
    // The rows differ in whether both channels exist and share a number: without RFCOMM, or in a
    // family without a command channel, an equal number is no clash.
    const struct {
        const char* name;
        nlohmann::json headset;
        bool refused;
    } table[] = {
        {"main model, the usual data channel", {{"family", "strova"}, {"command_channel", 25}}, true},
        {"main model, a chosen data channel",
         {{"family", "strova"}, {"command_channel", 3}, {"data_channel", 3}},
         true},
        {"main model without RFCOMM",
         {{"family", "strova"}, {"rfcomm", false}, {"ble", true}, {"command_channel", 25}},
         false},
        {"two-byte family, no command channel", {{"family", "pavik"}, {"command_channel", 6}}, false},
        {"main model, distinct channels", {{"family", "strova"}, {"command_channel", 6}}, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        nlohmann::json headset = row.headset;
        headset["address"] = "00:1A:7D:DA:71:13";
        const nlohmann::json description{{"headsets", {headset}}};
        if (!row.refused) {
            EXPECT_NO_THROW(parseSimulatorConfig(description));
            continue;
        }
        try {
            parseSimulatorConfig(description);
            // Reached only if parsing did not throw. An exception of another type leaves the test
            // body and fails it too.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // The message must name the offending key in quotes, so that a refusal for some other
            // reason does not pass.
            EXPECT_NE(std::string(e.what()).find("\"command_channel\""), std::string::npos) << e.what();
        }
    }
    // The library refuses the same headset when it is described in code.
    HeadsetConfig clash = headsetOf(Family::Strova, kAddress);
    // The same number as the Strova data channel in the cases above, now checked by the Simulator
    // constructor instead of the parser.
    clash.commandChannel = 25;
    ostrelle_test::TempDir folder;
    EXPECT_THROW(Simulator(configOf(clash), folder.path().string()), std::invalid_argument);
}

}  // namespace
}  // namespace ostrelle::sim::test
