// The main model's GATT link shaped on purpose, through a raw client: notifications injected on any
// characteristic, discovery and subscription failures, layouts without a usable write characteristic, the link
// dropped, and the order of a write's response and its answer.
#include <gtest/gtest.h>

#include <cerrno>

#include "gatt_client.hpp"

namespace ostrelle::sim::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
// Drives the main model's GATT link with a raw client while faults, given in the description or
// set later, change what the headset does. Tests subscribe first and then write commands, because
// a notification needs its subscription, and many end their reading with a get-battery probe whose
// answer marks the end. The headset may notice a link opening or closing after the client does, so
// tests that depend on it wait for the channel count. Simulated time moves through sim.advance,
// which makes delays and streamed frames exact.
constexpr std::uint64_t kAddress = 0x001A7DDA7114;

// Bytes 2 and 3 name the command in the faults: 03 32 here is the key "0332", and likewise "0314"
// and "037C" below.
const Bytes kGetClock{0x09, 0x9A, 0x03, 0x32};
// Direct answers in these tests repeat the command's first four bytes and put F1 fifth, with any
// payload behind it.
const Bytes kClockAnswer{0x09, 0x9A, 0x03, 0x32, 0xF1, 0x00, 0xF1, 0x53, 0x65, 0x00, 0x00};
const Bytes kGetBattery{0x09, 0x9A, 0x03, 0x14, 0xFF};
// Serves as the end marker when reading notifications, so no injection in these tests may carry
// the same bytes.
const Bytes kBatteryAnswer{0x09, 0x9A, 0x03, 0x14, 0xF1, 87};
const Bytes kSetCalibration{0x09, 0x9A, 0x03, 0x7C, 0xE1, 0xB6, 0x27, 0x3E, 0x20,
                            0x3D, 0xD1, 0x3E, 0x14, 0x00, 0x1E, 0x00, 0x0A, 0x00};
const Bytes kStartSession{0x09, 0x9A, 0x03, 0x35, 0x04};

// The status is the first byte of a response's body. The client reports 0xFF for a response
// without one, which matches none of these three, so a missing response fails the comparison.
constexpr std::uint8_t kSuccess = 0;
constexpr std::uint8_t kUnreachable = 1;
constexpr std::uint8_t kProtocolError = 2;

// Keeps the handle next to the value, so that the right bytes from the wrong characteristic still
// count as a difference.
struct Notified {
    std::uint16_t handle;
    Bytes value;
    bool operator==(const Notified&) const = default;
    friend void PrintTo(const Notified& value, std::ostream* out) {
        *out << value.handle << ':' << ::testing::PrintToString(value.value);
    }
};

struct InjectCase {
    const char* name;
    json faults;  // in the description, so the injections wait from the start
    // Subscribed in this order. The response characteristic has to be among them, or the probe's
    // answer would never arrive.
    std::vector<std::uint16_t> subscriptions;
    Bytes command;                   // written to the command characteristic once subscribed; empty for none
    std::vector<Notified> expected;  // every notification, in order, before the probe's answer
    friend void PrintTo(const InjectCase& value, std::ostream* out) { *out << value.name; }
};

class GattInjection : public ::testing::TestWithParam<InjectCase> {};

// What a client sees is closed by the answer to a get-battery probe, which nothing shapes.
TEST_P(GattInjection, NotificationsComeFromTheNamedCharacteristicWhenDue) {
    const InjectCase& param = GetParam();
    // A fresh simulator for each row, so an injection left waiting in one cannot show up in
    // another.
    SimulatorFixture sim(configOf(bleHeadset(kAddress, parseFaults(param.faults))));
    GattClient client(sim, kAddress);
    ASSERT_TRUE(client.connected());
    for (std::uint16_t handle : param.subscriptions) {
        ASSERT_EQ(client.subscribe(handle), kSuccess);
    }
    if (!param.command.empty()) {
        // Returns once the write's response is in. Notifications that arrived before it are kept
        // by the client and come first from next(), so their order survives.
        ASSERT_EQ(client.write(gatt_handle::kCommand, param.command), kSuccess);
    }
    ASSERT_EQ(client.write(gatt_handle::kCommand, kGetBattery), kSuccess);
    std::vector<Notified> seen;
    // Stops at the probe's answer, or when the link closes or stays silent for the bounded wait.
    // Responses are passed over because the rows describe notifications alone.
    while (auto message = client.next()) {
        const auto* notification = std::get_if<link::Notification>(&*message);
        if (!notification) continue;
        if (notification->value == kBatteryAnswer) break;
        seen.push_back({notification->handle, notification->value});
    }
    EXPECT_EQ(seen, param.expected);
    // An injection still waiting here would mean that its trigger was missed, even if the
    // notifications seen were right.
    EXPECT_TRUE(sim.simulator.headset(kAddress).pendingInjections().empty());
}

// The headset takes the command but does not answer it, so the clock answer expected in the row
// that uses this comes from the injections.
const json kWithholdClock{{"0332", {{"withhold", true}}}};

// An injection with "after" goes out behind what the headset itself sends for that command. In the
// calibration row the headset sends its answer and then 93 01, and the injected 93 00 follows as
// third. Several injections on one command keep their order in the description. Without "after",
// an injection waits just for the subscription to its characteristic.
INSTANTIATE_TEST_SUITE_P(
    Injections, GattInjection,
    ::testing::Values(
        InjectCase{"acknowledgement_after_the_answer",
                   {{"inject", {{{"channel", "gatt"}, {"bytes", "FF 04 01"}, {"after", "0332"}}}}},
                   {gatt_handle::kResponse},
                   kGetClock,
                   {{gatt_handle::kResponse, kClockAnswer}, {gatt_handle::kResponse, {0xFF, 0x04, 0x01}}}},
        InjectCase{"unsolicited_messages_while_a_command_is_awaited",
                   {{"answers", kWithholdClock},
                    {"inject",
                     {{{"channel", "gatt"}, {"bytes", "09 9A 03 49 00 00 00 00"}, {"after", "0332"}},
                      {{"channel", "gatt"}, {"bytes", "09 9A 03 E1 02 03"}, {"after", "0332"}},
                      {{"channel", "gatt"}, {"bytes", "09 9A 03 32 F1 00 F1 53 65 00 00"}, {"after", "0332"}}}}},
                   {gatt_handle::kResponse},
                   kGetClock,
                   {{gatt_handle::kResponse, {0x09, 0x9A, 0x03, 0x49, 0x00, 0x00, 0x00, 0x00}},
                    {gatt_handle::kResponse, {0x09, 0x9A, 0x03, 0xE1, 0x02, 0x03}},
                    {gatt_handle::kResponse, kClockAnswer}}},
        InjectCase{"calibration_unavailable_behind_the_headsets_own_notice",
                   {{"inject", {{{"channel", "gatt"}, {"bytes", "09 9A 03 93 00"}, {"after", "037C"}}}}},
                   {gatt_handle::kResponse},
                   kSetCalibration,
                   {{gatt_handle::kResponse, {0x09, 0x9A, 0x03, 0x7C, 0xF1}},
                    {gatt_handle::kResponse, {0x09, 0x9A, 0x03, 0x93, 0x01}},
                    {gatt_handle::kResponse, {0x09, 0x9A, 0x03, 0x93, 0x00}}}},
        // Waits for the subscription to the data characteristic, then follows that descriptor write's response.
        InjectCase{"streaming_value_once_the_data_characteristic_is_subscribed",
                   {{"inject", {{{"channel", "gatt"}, {"characteristic", "data"}, {"bytes", "AA 01 02"}}}}},
                   {gatt_handle::kResponse, gatt_handle::kData},
                   {},
                   {{gatt_handle::kData, {0xAA, 0x01, 0x02}}}},
        InjectCase{"standard_service_characteristic",
                   {{"inject",
                     {{{"channel", "gatt"}, {"characteristic", "battery_level"}, {"bytes", "57"}, {"after", "0332"}}}}},
                   {gatt_handle::kBatteryLevel, gatt_handle::kResponse},
                   kGetClock,
                   {{gatt_handle::kResponse, kClockAnswer}, {gatt_handle::kBatteryLevel, {0x57}}}},
        // A handle no characteristic notifies from goes out at once, subscribed or not.
        InjectCase{"handle_outside_the_layout",
                   {{"inject", {{{"channel", "gatt"}, {"characteristic", 99}, {"bytes", "01"}}}}},
                   {gatt_handle::kResponse},
                   {},
                   {{99, {0x01}}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(GattInjectionLibrary, WaitsForTheSubscriptionAndGoesAtOnceWhileSubscribed) {
    SimulatorFixture sim(configOf(bleHeadset(kAddress)));
    Headset& headset = sim.simulator.headset(kAddress);
    // The missing third value means that no command triggers it; with the link still closed, the
    // injection stays pending.
    headset.inject({CommandChannel::Gatt, {0xAA, 0x10}, std::nullopt, gatt_handle::kData});  // before the link opens
    // Held in an optional so that the test can close the link by destroying the client and later
    // open another in its place.
    std::optional<GattClient> client(std::in_place, sim, kAddress);
    ASSERT_TRUE(client->connected());
    ASSERT_TRUE(headset.waitForOpenChannels(CommandChannel::Gatt, 1, kBoundedWait));
    ASSERT_EQ(client->subscribe(gatt_handle::kResponse), kSuccess);
    // Subscribing to the response characteristic does not release an injection meant for the data
    // characteristic.
    EXPECT_EQ(headset.pendingInjections().size(), 1u);
    EXPECT_TRUE(client->quiet());

    ASSERT_EQ(client->subscribe(gatt_handle::kData), kSuccess);
    // The list includes the awaited value, so a single entry also shows that no other notification
    // came before it.
    EXPECT_EQ(client->notificationsUntil({0xAA, 0x10}), (std::vector<Bytes>{{0xAA, 0x10}}));
    EXPECT_TRUE(headset.subscribed(gatt_handle::kData));
    // With the subscription in place nothing holds this one back, in contrast to the first.
    headset.inject({CommandChannel::Gatt, {0xAA, 0x11}, std::nullopt, gatt_handle::kData});
    EXPECT_EQ(client->notificationsUntil({0xAA, 0x11}), (std::vector<Bytes>{{0xAA, 0x11}}));
    EXPECT_TRUE(headset.pendingInjections().empty());

    // A new link starts without subscriptions: the next injection waits again.
    client.reset();
    // Has to reach zero before the next client connects, or the wait for one open channel could be
    // met by the old link.
    ASSERT_TRUE(headset.waitForOpenChannels(CommandChannel::Gatt, 0, kBoundedWait));
    client.emplace(sim, kAddress);
    ASSERT_TRUE(headset.waitForOpenChannels(CommandChannel::Gatt, 1, kBoundedWait));
    EXPECT_FALSE(headset.subscribed(gatt_handle::kData));
    headset.inject({CommandChannel::Gatt, {0xAA, 0x12}, std::nullopt, gatt_handle::kData});
    EXPECT_EQ(headset.pendingInjections().size(), 1u);

    // A headset without a GATT link refuses them.
    SimulatorFixture rfcommOnly(configOf(headsetOf(Family::Strova, kAddress)));
    // The library refuses by throwing, while the control socket below turns the same refusal into
    // an answer with "error".
    EXPECT_THROW(rfcommOnly.simulator.headset(kAddress).inject({CommandChannel::Gatt, {0x00}, std::nullopt}),
                 std::invalid_argument);
    EXPECT_TRUE(
        rfcommOnly.control(kAddress, {{"op", "inject"}, {"channel", "gatt"}, {"bytes", "00"}}).contains("error"));
}

class GattLinkFaults : public ::testing::Test {
protected:
    // May be called again within a test: it replaces the simulator and then the client, so faults,
    // log and link all start afresh.
    void open(const json& faults) {
        sim_ = std::make_unique<SimulatorFixture>(configOf(bleHeadset(kAddress, parseFaults(faults))));
        client_.emplace(*sim_, kAddress);
        ASSERT_TRUE(client_->connected());
    }
    Headset& headset() { return sim_->simulator.headset(kAddress); }
    // Handles of the characteristics a service lists, with the status of the discovery.
    std::pair<std::uint8_t, std::vector<std::uint16_t>> characteristicsOf(std::uint16_t service,
                                                                          std::uint32_t withProperty = 0) {
        // The service handle is sent low byte first with a zero high byte, so this helper serves
        // handles below 256.
        const link::Response response =
            client_->call(link::Op::Characteristics, {static_cast<std::uint8_t>(service), 0});
        std::vector<std::uint16_t> handles;
        // The body has two leading bytes and then records of 22, each with its handle at the start
        // and its properties at offset 18. A body of 46 bytes gives records at 2 and 24; an
        // incomplete one at the end is not read. A mask of 0 matches any record.
        for (std::size_t at = 2; at + 22 <= response.body.size(); at += 22)
            if ((readU32le(response.body, at + 18) & withProperty) == withProperty)
                handles.push_back(readU16le(response.body, at));
        return {GattClient::statusOf(response), handles};
    }
    // Counts the commands that reached the headset, which tells a refused write from one that was
    // taken but not answered.
    std::size_t commandsLogged() { return headset().commandLog().size(); }

    // Declared before client_, so the client's socket closes first when the fixture is destroyed.
    std::unique_ptr<SimulatorFixture> sim_;
    std::optional<GattClient> client_;
};

TEST_F(GattLinkFaults, ServiceDiscoveryFailsTheFirstTimesOfEachLink) {
    open({{"services_fail_first", 2}});
    // With a count of 2 the first two requests fail and the later ones succeed.
    for (std::uint8_t expected : {kUnreachable, kUnreachable, kSuccess, kSuccess}) {
        const link::Response services = client_->call(link::Op::Services);
        EXPECT_EQ(GattClient::statusOf(services), expected);
        // Success carries three service records of 18 bytes after the two leading bytes, 56 in
        // all; a failure has the two bytes alone.
        EXPECT_EQ(services.body.size(), expected == kSuccess ? 2u + 3 * 18 : 2u);
    }
    // The failures are counted per link, so a new connection starts with a failing discovery
    // again.
    client_.emplace(*sim_, kAddress);
    EXPECT_EQ(GattClient::statusOf(client_->call(link::Op::Services)), kUnreachable);
}

TEST_F(GattLinkFaults, CharacteristicDiscoveryFailsForTheNamedServicesOnly) {
    // The faults name services by UUID, in short or full form, while requests use handles; 10 and
    // 20 are the two services named here.
    open({{"characteristics_fail", {"180F", "{00001100-D102-11E1-9B23-00025B00A5A5}"}}});
    EXPECT_EQ(characteristicsOf(10), (std::pair<std::uint8_t, std::vector<std::uint16_t>>{kUnreachable, {}}));
    EXPECT_EQ(characteristicsOf(20), (std::pair<std::uint8_t, std::vector<std::uint16_t>>{kUnreachable, {}}));
    // Service 1 is not in the list and still answers in full, so the fault does not spread to the
    // whole link.
    EXPECT_EQ(characteristicsOf(1),
              (std::pair<std::uint8_t, std::vector<std::uint16_t>>{kSuccess, {gatt_handle::kDeviceName}}));
}

TEST_F(GattLinkFaults, LayoutsDecideWhichCharacteristicsTakeWrites) {
    const struct {
        const char* layout;
        std::vector<std::uint16_t> writable;
    } table[] = {
        {"standard", {gatt_handle::kCommand}},
        {"no_write", {}},
        {"two_writes", {gatt_handle::kCommand, gatt_handle::kSecondCommand}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.layout);
        open({{"gatt_layout", row.layout}});
        EXPECT_EQ(characteristicsOf(20, gatt_property::kWrite).second, row.writable);
        // The notifying characteristics are the same in all three layouts; what changes is where
        // commands can be written.
        EXPECT_EQ(characteristicsOf(20, gatt_property::kNotify).second,
                  (std::vector<std::uint16_t>{gatt_handle::kResponse, gatt_handle::kData}));
        // A write the characteristic does not take is refused and never reaches the headset.
        const bool takes = !row.writable.empty();
        // The outcome is checked on both sides: the status the client gets and the log in the
        // headset. In the "no_write" layout these are a protocol error and no entry.
        EXPECT_EQ(client_->write(gatt_handle::kCommand, kGetBattery), takes ? kSuccess : kProtocolError);
        EXPECT_EQ(commandsLogged(), takes ? 1u : 0u);
    }
}

TEST_F(GattLinkFaults, TheFirstOfTwoWriteCharacteristicsFailsItsWrites) {
    // The status is handed to the client as given, so any value other than zero makes the write
    // fail.
    open({{"gatt_layout", "two_writes"}, {"write_status_of", {{"command", 3}}}});
    ASSERT_EQ(client_->subscribe(gatt_handle::kResponse), kSuccess);
    EXPECT_EQ(client_->write(gatt_handle::kCommand, kGetClock), 3);
    // The failed write must leave no entry, or the clock command would be carried out twice once
    // it is repeated on the second characteristic.
    EXPECT_EQ(commandsLogged(), 0u);
    EXPECT_EQ(client_->write(gatt_handle::kSecondCommand, kGetClock), kSuccess);
    EXPECT_EQ(client_->notificationsUntil(kClockAnswer),
              (std::vector<Bytes>{kClockAnswer}));  // nothing came for the failed write
    EXPECT_EQ(commandsLogged(), 1u);
}

TEST_F(GattLinkFaults, OneCharacteristicsSubscriptionFails) {
    // The key is the handle of the data characteristic written as text, since JSON object keys are
    // strings.
    open({{"descriptor_write_status_of", {{"23", 3}}}});
    EXPECT_EQ(client_->subscribe(gatt_handle::kBatteryLevel), kSuccess);
    EXPECT_EQ(client_->subscribe(gatt_handle::kData), 3);
    EXPECT_EQ(client_->subscribe(gatt_handle::kResponse), kSuccess);
    // A failed descriptor write must not leave the subscription behind in the headset, or the
    // session below would stream.
    EXPECT_FALSE(headset().subscribed(gatt_handle::kData));
    ASSERT_EQ(client_->write(gatt_handle::kCommand, kStartSession), kSuccess);
    // Gives the running session time to produce data, so that the silence checked below means
    // something.
    sim_->advance(1s);
    ASSERT_EQ(client_->write(gatt_handle::kCommand, kGetBattery), kSuccess);
    // A session ran for a second, yet only the answers came: the data characteristic sent nothing.
    EXPECT_EQ(client_->notificationsUntil(kBatteryAnswer),
              (std::vector<Bytes>{{0x09, 0x9A, 0x03, 0x35, 0xF1}, kBatteryAnswer}));
}

TEST_F(GattLinkFaults, TheLinkDropsAfterItsFramesAndTakesANewConnection) {
    open({{"gatt_close_after_frames", 2}});
    ASSERT_EQ(client_->subscribe(gatt_handle::kData), kSuccess);
    ASSERT_EQ(client_->write(gatt_handle::kCommand, kStartSession), kSuccess);
    // The time has to be long enough for two frames to go out, since the link closes by their
    // number and not by the clock.
    sim_->advance(2s);
    std::size_t chunks = 0;
    while (auto message = client_->next()) {
        const auto* notification = std::get_if<link::Notification>(&*message);
        // The size is tested first because byte 3 is read next. Its value 0x84 marks a piece of a
        // frame, so other notifications are not counted.
        if (notification && notification->value.size() > 3 && notification->value[3] == 0x84) ++chunks;
    }
    EXPECT_EQ(chunks, 2u * 3);  // two frames of three chunks (60, 60 and 8 bytes), then the link closed
    // The loop above also ends when nothing arrives in time; this tells a closed link from a
    // silent one.
    EXPECT_TRUE(client_->closedByPeer());
    ASSERT_TRUE(headset().waitForOpenChannels(CommandChannel::Gatt, 0, kBoundedWait));
    // The session goes on in the headset: a new link would stream it and drop after its own two frames.
    headset().setFaults({});
    // The faults were cleared first, so this connection is not cut off after two frames while the
    // session goes on.
    client_.emplace(*sim_, kAddress);
    ASSERT_TRUE(client_->connected());
    EXPECT_EQ(GattClient::statusOf(client_->call(link::Op::Services)), kSuccess);
}

TEST(GattLinkDrop, OnDemandFromTheLibraryAndTheControlSocket) {
    HeadsetConfig headset = bleHeadset(kAddress);
    headset.rfcomm = true;  // the control request may drop an RFCOMM channel as well
    SimulatorFixture sim(configOf(headset));
    Headset& device = sim.simulator.headset(kAddress);
    // The result says whether a link was there to drop; having none is not an error.
    EXPECT_FALSE(device.dropLink(CommandChannel::Gatt));  // nothing open

    std::optional<GattClient> client(std::in_place, sim, kAddress);
    // Without this wait the headset might not have registered the link yet, and dropLink would
    // find nothing to close.
    ASSERT_TRUE(device.waitForOpenChannels(CommandChannel::Gatt, 1, kBoundedWait));
    EXPECT_TRUE(device.dropLink(CommandChannel::Gatt));
    EXPECT_TRUE(client->closedByPeer());
    ASSERT_TRUE(device.waitForOpenChannels(CommandChannel::Gatt, 0, kBoundedWait));

    client.emplace(sim, kAddress);
    ASSERT_TRUE(device.waitForOpenChannels(CommandChannel::Gatt, 1, kBoundedWait));
    // Here "ok" says that the request was understood and "dropped" whether a link was open, the
    // same fact that dropLink returns.
    EXPECT_EQ(sim.control(kAddress, {{"op", "drop_link"}, {"channel", "gatt"}}),
              json({{"ok", true}, {"dropped", true}}));
    EXPECT_TRUE(client->closedByPeer());

    auto command = sim.rfcomm(kAddress, 1);
    // The framed channel is the one that the control request calls "command".
    ASSERT_TRUE(command && device.waitForOpenChannels(CommandChannel::Framed, 1, kBoundedWait));
    EXPECT_EQ(sim.control(kAddress, {{"op", "drop_link"}, {"channel", "command"}}),
              json({{"ok", true}, {"dropped", true}}));
    EXPECT_TRUE(command->closedByPeer());
    // The data channel was never opened, so the request succeeds and drops nothing.
    EXPECT_EQ(sim.control(kAddress, {{"op", "drop_link"}, {"channel", "data"}}),
              json({{"ok", true}, {"dropped", false}}));
    // An unknown channel name is an error, unlike a known channel with nothing open.
    EXPECT_TRUE(sim.control(kAddress, {{"op", "drop_link"}, {"channel", "radio"}}).contains("error"));
}

TEST(GattAnswerOrder, TheSwitchPutsTheWritesResponseBeforeOrAfterItsAnswer) {
    const struct {
        const char* name;
        json faults;
        bool responseFirst;
    } table[] = {
        {"default", json::object(), true},
        {"response first", {{"gatt_answer_order", "response_first"}}, true},
        {"notification first", {{"gatt_answer_order", "notification_first"}}, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        SimulatorFixture sim(configOf(bleHeadset(kAddress, parseFaults(row.faults))));
        GattClient client(sim, kAddress);
        ASSERT_EQ(client.subscribe(gatt_handle::kResponse), kSuccess);
        // Uses send and next because call would take out the response and hand back the
        // notifications afterwards, hiding which came first. The body is the characteristic's
        // handle, low byte first, followed by the get-battery command.
        const std::uint32_t id = client.send(link::Op::Write, {gatt_handle::kCommand, 0, 0x09, 0x9A, 0x03, 0x14, 0xFF});
        const auto first = client.next();
        const auto second = client.next();
        ASSERT_TRUE(first && second);
        // Picks the two messages by the expected order; if they came the other way round, the type
        // checks below fail.
        const LinkMessage& response = row.responseFirst ? *first : *second;
        const LinkMessage& answer = row.responseFirst ? *second : *first;
        ASSERT_TRUE(std::holds_alternative<link::Response>(response));
        // The subscription used a request number of its own, so the match ties this response to
        // the write.
        EXPECT_EQ(std::get<link::Response>(response).id, id);
        ASSERT_TRUE(std::holds_alternative<link::Notification>(answer));
        EXPECT_EQ(std::get<link::Notification>(answer).value, kBatteryAnswer);
    }
}

TEST(GattAnswerOrder, NotificationFirstHoldsTheResponseBehindADelayedAnswer) {
    SimulatorFixture sim(configOf(bleHeadset(kAddress, parseFaults({{"gatt_answer_order", "notification_first"},
                                                                    {"answers", {{"0314", {{"delay_ms", 100}}}}}}))));
    GattClient client(sim, kAddress);
    ASSERT_EQ(client.subscribe(gatt_handle::kResponse), kSuccess);
    client.send(link::Op::Write, {gatt_handle::kCommand, 0, 0x09, 0x9A, 0x03, 0x14, 0xFF});
    // The command has to reach the headset before time moves, so that its 100 ms count from the
    // start of the advance.
    ASSERT_TRUE(sim.simulator.headset(kAddress).waitForCommands(1, kBoundedWait));
    sim.advance(99ms);
    // At 99 ms the answer is not due, and the write's response must be held back with it.
    EXPECT_TRUE(client.quiet());
    // At exactly 100 ms the answer goes out and releases the response behind it.
    sim.advance(1ms);
    const auto first = client.next();
    ASSERT_TRUE(first && std::holds_alternative<link::Notification>(*first));
    const auto second = client.next();
    EXPECT_TRUE(second && std::holds_alternative<link::Response>(*second));
}

}  // namespace
}  // namespace ostrelle::sim::test
