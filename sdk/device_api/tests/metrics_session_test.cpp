// The main model's metrics session over Bluetooth LE, end to end through the flat interface against
// the simulator: the start commands and their status lines, focus and sensor-quality packets on the
// page, the LSL stream, a recording, the detach's session commands, and a link lost mid-session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "c_program/lsl_reader.h"
#include "device_api.h"
#include "device_api_fixture.hpp"
#include "ostrelle_test/file_text.hpp"
#include "records/connection_table.hpp"
#include "streamers/streamer.hpp"

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ostrelle_test::RecordedCallbacks;
using scenario::kStrova;
using scenario::waitUntil;
namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// The session's LSL stream is named after this process: CTest runs the tests of this file as processes
// side by side, and a reader must not find a sibling's outlet, which ends when that test detaches.
const std::string kLslStreamName = fmt::format("metrics-session-test-{}", ::getpid());
const std::string kMetricsOptions = fmt::format(
    R"({{"connectionType":"ble","protocol":"ProtocolStrova","sessionType":"metrics","enableInterpolation":false,"enableLsl":true,"lslStreamName":"{}"}})",
    kLslStreamName);

// The main model with its Bluetooth LE side on.
class MetricsSession : public scenario::DeviceApiScenario {
protected:
    sim::SimulatorConfig simulatorConfig() const override {
        sim::HeadsetConfig strova = scenario::headset(sim::Family::Strova, kStrova);
        strova.ble = true;
        shapeHeadset(strova);
        return sim::SimulatorConfig{{strova}};
    }
    virtual void shapeHeadset(sim::HeadsetConfig&) const {}

    sim::Headset& headset() { return simulator_->headset(sim::parseAddress(kStrova)); }

    // The device status lines of the headset, in order.
    Texts statusLines() {
        Texts lines;
        for (const auto& call : RecordedCallbacks::instance().callsTo("on_device_status_update")) {
            if (call.deviceId == kStrova) lines.push_back(nlohmann::json::parse(call.text).at("content"));
        }
        return lines;
    }
    Texts commandLines() {
        Texts lines;
        for (const std::string& line : statusLines())
            if (line.rfind("[CMD]", 0) == 0) lines.push_back(line);
        return lines;
    }
    // The GATT commands the headset received, as hexadecimal texts.
    Texts gattCommands() {
        Texts commands;
        for (const auto& record : headset().commandLog()) {
            if (record.channel != sim::CommandChannel::Gatt) continue;
            std::string text;
            for (const std::uint8_t byte : record.bytes) text += fmt::format("{:02X}", byte);
            commands.push_back(text);
        }
        return commands;
    }
    // Every packet of the page batches of the headset.
    std::vector<nlohmann::json> pagePackets() {
        std::vector<nlohmann::json> packets;
        for (const auto& call : RecordedCallbacks::instance().callsTo("on_device_data_update")) {
            if (call.deviceId != kStrova) continue;
            for (const auto& packet : nlohmann::json::parse(call.text)) packets.push_back(packet);
        }
        return packets;
    }
    std::size_t pagePacketsOfType(const std::string& type) {
        std::size_t count = 0;
        for (const auto& packet : pagePackets())
            if (packet.value("packetType", "") == type) ++count;
        return count;
    }

    // The lines of the one recording file in the folder; none (and a failure) when there is not exactly one.
    Texts recordingLines(const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
        if (files.size() != 1) {
            ADD_FAILURE() << files.size() << " recording files in " << folder;
            return {};
        }
        return ostrelle_test::readLines(files[0]);
    }

    void attach() {
        ASSERT_TRUE(device_api_connect(api_, kStrova, kMetricsOptions.c_str()));
        ASSERT_TRUE(waitForStatus(kStrova, "connected")) << "status " << statusOf(kStrova);
    }
};

TEST_F(MetricsSession, AttachStreamsFocusRecordsAndDetaches) {
    attach();
    // The start commands of a metrics session, in order, with no raw checks before them.
    EXPECT_THAT(statusLines(), ::testing::Contains("Metric session: skipping Raw validate commands"));
    EXPECT_EQ(commandLines(),
              (Texts{"[CMD] Syncing device clock…", "[CMD] Clock sync: OK ✓",
                     "[CMD] Seeding calibration with default population values…", "[CMD] set_calibration: OK ✓",
                     "[CMD] Sending start_session (connect)...", "[CMD] start_session: OK — P2 data flowing"}));
    const Texts sent = gattCommands();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0], "099A0332");
    EXPECT_EQ(sent[1].substr(0, 8), "099A0331");
    EXPECT_EQ(sent[2].substr(0, 8), "099A037C");
    EXPECT_EQ(sent[3], "099A033504");

    // Focus packets from reassembled chunks and sensor-quality packets reach the page.
    ASSERT_TRUE(waitUntil([&] { return pagePacketsOfType("p2") >= 4 && pagePacketsOfType("sensorQuality") >= 1; }))
        << pagePackets().size() << " packets";
    EXPECT_TRUE(log_.contains("WindowsMetricListener: connection established and notify subscribed"));
    // What the headset offers, in discovery order; only the vendor service's Write characteristic takes commands.
    EXPECT_STREQ(
        device_api_get_ble_characteristics(kStrova),
        R"([{"uuid":"{00002a00-0000-1000-8000-00805f9b34fb}","service":"{00001800-0000-1000-8000-00805f9b34fb}","props":"Read"},)"
        R"({"uuid":"{00002a19-0000-1000-8000-00805f9b34fb}","service":"{0000180f-0000-1000-8000-00805f9b34fb}","props":"Read,Notify"},)"
        R"({"uuid":"{00001101-d102-11e1-9b23-00025b00a5a5}","service":"{00001100-d102-11e1-9b23-00025b00a5a5}","props":"Write"},)"
        R"({"uuid":"{00001102-d102-11e1-9b23-00025b00a5a5}","service":"{00001100-d102-11e1-9b23-00025b00a5a5}","props":"Notify"},)"
        R"({"uuid":"{00001103-d102-11e1-9b23-00025b00a5a5}","service":"{00001100-d102-11e1-9b23-00025b00a5a5}","props":"Read,Notify"}])");
    for (const auto& packet : pagePackets()) {
        if (packet.value("packetType", "") != "p2") continue;
        const float focus = packet.at("focus").get<float>();
        EXPECT_GE(focus, 0.0f);
        EXPECT_LE(focus, 1.0f);
    }

    // The LSL stream of the session carries the focus.
    char error[256] = "";
    LslReader* reader = lsl_reader_open(kLslStreamName.c_str(), 10.0, 360, error, sizeof error);
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_EQ(lsl_reader_channel_count(reader), 1);
    float focus = -1.0f;
    EXPECT_EQ(lsl_reader_next(reader, &focus, nullptr, 5.0), 1);
    EXPECT_GE(focus, 0.0f);
    EXPECT_LE(focus, 1.0f);
    lsl_reader_close(reader);

    // A recording of two seconds: the focus header and a row per metrics frame.
    const fs::path folder = recordings_.path() / "metrics";
    ASSERT_TRUE(device_api_start_recording(api_, kStrova, folder.c_str(), "focus run"));
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(device_api_stop_recording(api_, kStrova));
    const Texts lines = recordingLines(folder);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "BluetoothTimestamp,EpochTimestamp,Focus");

    // The detach ends the session on the headset: stop, the stored session asked for and deleted.
    RecordedCallbacks::instance().clear();
    const std::size_t before = gattCommands().size();
    ASSERT_TRUE(device_api_disconnect(api_, kStrova));
    EXPECT_EQ(statusOf(kStrova), "disconnected");
    const Texts all = gattCommands();
    const Texts detach(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(detach, (Texts{"099A0336FF", "099A033C00", "099A033E1234"}));
    EXPECT_EQ(commandLines(), (Texts{"[CMD] Sending stop_session (disconnect)...", "[CMD] stop_session: OK",
                                     "[CMD] Cleaning up session data on headset...", "[CMD] Session data deleted ✓"}));
    EXPECT_TRUE(headset().waitForOpenChannels(sim::CommandChannel::Gatt, 0, 5s)) << "the link stayed open";
}

// The main model is one dual-mode headset: raw mode over RFCOMM and metric mode over Bluetooth LE attach to the
// same address in turn, each mode's commands on its own link, and every detach leaves both links closed.
TEST_F(MetricsSession, RawAndMetricModeTakeTurnsOnOneAddress) {
    const std::string rawOptions = R"({"protocol":"ProtocolStrova","enableInterpolation":false})";
    for (const bool metrics : {false, true, false, true}) {
        SCOPED_TRACE(metrics ? "metric mode" : "raw mode");
        RecordedCallbacks::instance().clear();
        headset().clearCommandLog();
        ASSERT_TRUE(device_api_connect(api_, kStrova, metrics ? kMetricsOptions.c_str() : rawOptions.c_str()));
        ASSERT_TRUE(waitForStatus(kStrova, "connected")) << "status " << statusOf(kStrova);
        if (metrics) {
            ASSERT_TRUE(waitUntil([&] { return pagePacketsOfType("p2") >= 2; })) << pagePackets().size() << " packets";
        } else {
            ASSERT_TRUE(waitUntil([&] { return pagePackets().size() >= 100; })) << pagePackets().size() << " packets";
            EXPECT_EQ(pagePacketsOfType("p2"), 0u);
        }
        ASSERT_TRUE(device_api_disconnect(api_, kStrova));
        EXPECT_EQ(statusOf(kStrova), "disconnected");
        const auto log = headset().commandLog();
        ASSERT_FALSE(log.empty());
        for (const auto& record : log)
            EXPECT_EQ(record.channel, metrics ? sim::CommandChannel::Gatt : sim::CommandChannel::Framed);
        for (const auto link :
             {sim::CommandChannel::Framed, sim::CommandChannel::DataChannel, sim::CommandChannel::Gatt})
            EXPECT_TRUE(headset().waitForOpenChannels(link, 0, 5s)) << "a link stayed open: " << sim::channelName(link);
        EXPECT_FALSE(headset().rawModeOn());
        EXPECT_FALSE(headset().sessionRunning());
    }
}

// The link goes in the middle of a recording: the connection ends as failed and says so, the recording
// ends with it (the rows recorded so far stay in the file), and the detach returns without a command
// for the headset it no longer reaches.
TEST_F(MetricsSession, ALinkLostMidSessionEndsAsFailedAndTheDetachReturns) {
    attach();
    const fs::path folder = recordings_.path() / "lost";
    RecordedCallbacks::instance().clear();  // so the packets counted below came while recording
    ASSERT_TRUE(device_api_start_recording(api_, kStrova, folder.c_str(), "lost link"));
    ASSERT_TRUE(waitUntil([&] { return pagePacketsOfType("p2") >= 2; }));
    ASSERT_TRUE(headset().dropLink(sim::CommandChannel::Gatt));
    ASSERT_TRUE(waitForStatus(kStrova, "failed"));
    // The status changes first; the status line and the notification follow it.
    EXPECT_TRUE(waitUntil([] {
        return scenario::notifications().find("Unexpected error, please detach and try again") != std::string::npos;
    })) << scenario::notifications();
    EXPECT_THAT(statusLines(), ::testing::Contains("connection lost"));
    EXPECT_TRUE(log_.contains("WindowsMetricListener: the Bluetooth LE link was lost"));
    EXPECT_TRUE(waitUntil([] {
        for (const auto& streamer : ConnectionTable::instance().copyStreamers(kStrova))
            if (streamer->name == "CSVStreamer") return false;
        return true;
    })) << "the recording went on after the link";
    EXPECT_FALSE(device_api_stop_recording(api_, kStrova));

    RecordedCallbacks::instance().clear();
    ASSERT_TRUE(device_api_disconnect(api_, kStrova));
    EXPECT_EQ(statusOf(kStrova), "disconnected");
    EXPECT_TRUE(commandLines().empty()) << "the detach tried to end a session it no longer reaches";
    const Texts lines = recordingLines(folder);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BluetoothTimestamp,EpochTimestamp,Focus");
}

// Faults of the headset's Bluetooth LE side: each session attaches (or says why its commands failed),
// streams what the faults leave whole, and detaches.
struct BleFaultCase {
    const char* name;
    std::function<void(sim::Faults&)> apply;
    bool commandsAnswered;  // every start command answered
    bool focusFlows;        // whole metrics frames reach the page
    const char* logLine;    // a line the fault makes the SDK log, when it makes one
};
void PrintTo(const BleFaultCase& c, std::ostream* out) { *out << c.name; }

class MetricsSessionUnderFaults : public MetricsSession, public ::testing::WithParamInterface<BleFaultCase> {
    void shapeHeadset(sim::HeadsetConfig& config) const override {
        config.metricsRateHz = 40.0;
        GetParam().apply(config.faults);
    }
};

const Texts kStartCommandsAnswered{"[CMD] Syncing device clock…",
                                   "[CMD] Clock sync: OK ✓",
                                   "[CMD] Seeding calibration with default population values…",
                                   "[CMD] set_calibration: OK ✓",
                                   "[CMD] Sending start_session (connect)...",
                                   "[CMD] start_session: OK — P2 data flowing"};

TEST_P(MetricsSessionUnderFaults, AttachesStreamsWhatIsWholeAndDetaches) {
    const BleFaultCase& c = GetParam();
    attach();
    if (c.commandsAnswered) {
        EXPECT_EQ(commandLines(), kStartCommandsAnswered);
    }
    if (c.focusFlows) {
        EXPECT_TRUE(waitUntil([&] { return pagePacketsOfType("p2") >= 3; }));
    } else {
        std::this_thread::sleep_for(500ms);
    }
    if (c.logLine) {
        EXPECT_TRUE(log_.contains(c.logLine)) << "the fault never reached the SDK";
    }
    ASSERT_TRUE(device_api_disconnect(api_, kStrova));
    EXPECT_EQ(statusOf(kStrova), "disconnected");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MetricsSessionUnderFaults,
    ::testing::Values(
        BleFaultCase{"ChunksDropped", [](sim::Faults& f) { f.chunks.dropEvery = 7; }, true, true, nullptr},
        BleFaultCase{"ChunksRepeated", [](sim::Faults& f) { f.chunks.duplicateEvery = 4; }, true, true, nullptr},
        BleFaultCase{"ChunksReordered", [](sim::Faults& f) { f.chunks.swapEvery = 5; }, true, true, nullptr},
        BleFaultCase{"WrongLengthBytes",
                     [](sim::Faults& f) {
                         f.chunks.lengthEvery = 4;
                         f.chunks.length = 200;
                     },
                     true, true, nullptr},
        BleFaultCase{"BytesPastAFrame",
                     [](sim::Faults& f) {
                         f.chunks.extraEvery = 3;
                         f.chunks.extraBytes = 90;
                     },
                     true, false, nullptr},
        BleFaultCase{"AnswersBeforeTheWritesResponse",
                     [](sim::Faults& f) { f.gattAnswerOrder = sim::GattAnswerOrder::NotificationFirst; }, true, true,
                     nullptr},
        BleFaultCase{"ServiceDiscoveryFailsOnce", [](sim::Faults& f) { f.servicesFailFirst = 1; }, true, true,
                     "BLEAdapter: GATT services first attempt failed, retrying..."},
        BleFaultCase{"FirstWriteCharacteristicFails",
                     [](sim::Faults& f) {
                         f.gattLayout = sim::GattLayoutKind::TwoWrites;
                         f.writeStatusOf[sim::gatt_handle::kCommand] = 3;
                     },
                     true, true, nullptr},
        BleFaultCase{"BatteryCharacteristicRefusesItsSubscription",
                     [](sim::Faults& f) { f.descriptorWriteStatusOf[sim::gatt_handle::kBatteryLevel] = 2; }, true, true,
                     "BLEAdapter: failed to subscribe to {00002a19-0000-1000-8000-00805f9b34fb} (status 2)"},
        // A value beginning AA as soon as the response characteristic is subscribed: the headset
        // streams already, so no start command is sent.
        BleFaultCase{"StreamingAlreadyWhenSubscribed",
                     [](sim::Faults& f) {
                         f.inject.push_back(
                             {sim::CommandChannel::Gatt, {0xAA, 0x01}, std::nullopt, sim::gatt_handle::kResponse});
                     },
                     false, false, "Device is already streaming raw data, it is not necessary to send start commands"},
        BleFaultCase{"NoWriteCharacteristic", [](sim::Faults& f) { f.gattLayout = sim::GattLayoutKind::NoWrite; },
                     false, false, "WindowsMetricListener: sendCommand — write characteristic failed"}),
    [](const ::testing::TestParamInfo<BleFaultCase>& tested) { return std::string(tested.param.name); });

// The headset refuses the calibration: the session still starts and the page is told.
class MetricsSessionWithoutCalibration : public MetricsSession {
    void shapeHeadset(sim::HeadsetConfig& config) const override { config.faults.answers[0x037C].fail = true; }
};

TEST_F(MetricsSessionWithoutCalibration, AFailedCalibrationIsSaidAndTheSessionStarts) {
    attach();
    EXPECT_EQ(commandLines(),
              (Texts{"[CMD] Syncing device clock…", "[CMD] Clock sync: OK ✓",
                     "[CMD] Seeding calibration with default population values…",
                     "[CMD] set_calibration: failed — focus accuracy may be reduced",
                     "[CMD] Sending start_session (connect)...", "[CMD] start_session: OK — P2 data flowing"}));
    EXPECT_TRUE(log_.contains("set_calibration ACK: failed"));
    EXPECT_TRUE(waitUntil([&] { return pagePacketsOfType("p2") >= 1; }));
    ASSERT_TRUE(device_api_disconnect(api_, kStrova));
}

// Attach, stream and detach again and again while chunks and sensor-quality values keep arriving
// (metrics frames far faster than a headset sends them): no notification may reach a listener that
// is gone (run it under AddressSanitizer).
class BusyMetricsSession : public MetricsSession {
    void shapeHeadset(sim::HeadsetConfig& config) const override { config.metricsRateHz = 250.0; }
};

TEST_F(BusyMetricsSession, AttachAndDetachInALoopWhileNotificationsArrive) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        RecordedCallbacks::instance().clear();
        attach();
        ASSERT_TRUE(waitUntil([&] { return pagePacketsOfType("p2") >= 1; }));
        ASSERT_TRUE(device_api_disconnect(api_, kStrova));
        EXPECT_EQ(statusOf(kStrova), "disconnected");
        EXPECT_EQ(ConnectionTable::instance().find(kStrova), nullptr);
    }
}

}  // namespace
}  // namespace ostrelle
