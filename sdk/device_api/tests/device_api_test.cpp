// The device API through its flat interface, over simulated headsets running in real time: the
// argument and option rules, the device list text, attaching and detaching each family, recordings
// with their refusals, the replace path, the characteristic functions and shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "device_api.h"
#include "device_api/device_api_impl.hpp"
#include "device_api/tests/device_api_fixture.hpp"
#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/file_text.hpp"
#include "ostrelle_test/fresh_process.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "platform/sim_bluetooth_platform.hpp"
#include "records/connection_table.hpp"
#include "transport/listener.hpp"

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ostrelle_test::RecordedCallbacks;
namespace fs = std::filesystem;

using scenario::DeviceApiScenario;
using scenario::kDrussel;
using scenario::kPavik;
using scenario::kStrova;
using scenario::notifications;
using scenario::waitUntil;

// Bad input has to come back as false or as an empty list, and a refused connect must leave no
// record in the process-wide connection table, which is why the table is looked up after the
// unparsable options.
TEST_F(DeviceApiScenario, NullArgumentsAndRefusedOptionsAnswerFalse) {
    char* text = nullptr;
    std::int32_t length = 0;
    EXPECT_FALSE(device_api_get_devices(nullptr, &text, &length));
    EXPECT_FALSE(device_api_get_devices(api_, nullptr, &length));
    EXPECT_FALSE(device_api_connect(api_, nullptr, "{\"enableLsl\":false}"));
    EXPECT_FALSE(device_api_connect(nullptr, kStrova, "{\"enableLsl\":false}"));
    EXPECT_FALSE(device_api_disconnect(api_, nullptr));
    EXPECT_FALSE(device_api_start_recording(api_, kStrova, nullptr, "s"));
    EXPECT_FALSE(device_api_stop_recording(nullptr, kStrova));
    EXPECT_FALSE(device_api_set_protocol(api_, kStrova, nullptr));
    EXPECT_FALSE(device_api_set_module_directory(api_, nullptr));
    EXPECT_FALSE(device_api_ble_write_characteristic(kStrova, nullptr, "[1]"));
    EXPECT_FALSE(device_api_ble_subscribe_characteristic(nullptr, "x"));

    // The refusal of "{}" goes by that exact text. The same empty object written "{ }" further
    // down is accepted as options and gets as far as the device lookup.
    for (const char* refused : std::vector<const char*>{"", "{}", nullptr}) {
        EXPECT_FALSE(device_api_connect(api_, kStrova, refused)) << (refused ? refused : "null");
    }
    // Capturing has to begin before the call, and reading the captured text ends it, so each
    // message checked on stderr needs its own pair around its own call.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(device_api_connect(api_, kStrova, "{not json"));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Error parsing options JSON: "));
    EXPECT_EQ(ConnectionTable::instance().find(kStrova), nullptr);

    testing::internal::CaptureStderr();
    // These options parse, so the call fails later, on an address that no simulated headset has.
    // This failure reaches the user as a notification as well as stderr.
    EXPECT_FALSE(device_api_connect(api_, "02:0E:57:00:00:99", "{ }"));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Device not found: 02:0E:57:00:00:99"));
    EXPECT_THAT(notifications(), HasSubstr("Unexpected error, please detach and try again"));

    // A null device id still counts as a command that ran: the answer is true and the text is
    // "[]", in a buffer the caller must release with free. A null command is the failing case, and
    // it must leave the output pointer alone. The pointer is set back to null in between so that
    // the last check can tell.
    char* result = nullptr;
    EXPECT_TRUE(device_api_run_command(api_, nullptr, "anything", nullptr, &result));
    EXPECT_STREQ(result, "[]");
    std::free(result);
    result = nullptr;
    EXPECT_FALSE(device_api_run_command(api_, kStrova, nullptr, nullptr, &result));
    EXPECT_EQ(result, nullptr);
    // An id that is null and an id that is unknown give the same empty array, so a caller cannot
    // tell them apart from the text.
    EXPECT_STREQ(device_api_get_ble_characteristics(nullptr), "[]");
    EXPECT_STREQ(device_api_get_ble_characteristics("no such device"), "[]");
}

TEST_F(DeviceApiScenario, TheDeviceListTextIsExact) {
    // The protocol is chosen while the device has no connection, and the list must already show
    // it. The two headsets without a choice show ProtocolDrussel, the default.
    ASSERT_TRUE(device_api_set_protocol(api_, kStrova, "ProtocolStrova"));
    char* text = nullptr;
    std::int32_t length = 0;
    ASSERT_TRUE(device_api_get_devices(api_, &text, &length));
    // The text is copied before the buffer is freed, because the checks below still need it. The
    // reported length equals the string's size, so it does not count the terminating zero.
    const std::string list(text);
    std::free(text);
    EXPECT_EQ(static_cast<std::size_t>(length), list.size());
    // The whole text is compared, so the order of the devices, the alphabetical order of the keys
    // and the absence of spaces are all part of what callers get. A new field in the list has to
    // be added here for each device.
    EXPECT_EQ(list,
              R"([{"connection_state":"","id":"02:0E:57:00:00:21","name":"strova headset","os_status":"Connected",)"
              R"("protocol":"ProtocolStrova","status":"disconnected"},)"
              R"({"connection_state":"","id":"02:0E:57:00:00:22","name":"pavik headset","os_status":"Connected",)"
              R"("protocol":"ProtocolDrussel","status":"disconnected"},)"
              R"({"connection_state":"","id":"02:0E:57:00:00:23","name":"drussel headset","os_status":"Connected",)"
              R"("protocol":"ProtocolDrussel","status":"disconnected"}])");
}

// Attach, record for a while, stop, detach: for each family, with the status shown in turn.
TEST_F(DeviceApiScenario, EachFamilyAttachesRecordsAndDetaches) {
    // The protocol is both the option sent to connect and the name expected back in the device
    // list. The header start is the first four columns for Strova and only the first column for
    // the other two.
    struct Case {
        const char* id;
        const char* protocol;
        const char* headerStart;
    };
    for (const Case& c :
         {Case{kStrova, "ProtocolStrova", "BluetoothTimestamp,EpochTimestamp,CSVCumulativeCounter,HWCounter"},
          Case{kPavik, "ProtocolPAVIK", "BluetoothTimestamp,"},
          Case{kDrussel, "ProtocolDrussel", "BluetoothTimestamp,"}}) {
        SCOPED_TRACE(c.protocol);
        const std::string options = std::string(R"({"protocol":")") + c.protocol + R"(","enableInterpolation":true})";
        ASSERT_TRUE(device_api_connect(api_, c.id, options.c_str()));
        // The chosen protocol shows in the list as soon as connect returns, while the status may
        // take longer, so only the status is waited for.
        EXPECT_EQ(deviceEntry(c.id).at("protocol"), c.protocol);
        ASSERT_TRUE(waitForStatus(c.id, "connected"));
        // Being connected does not yet mean that data flows. Recording starts only after a data
        // update for this very device has been seen; the id is compared because updates from the
        // families handled earlier may still be among the recorded calls.
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& call : RecordedCallbacks::instance().callsTo("on_device_data_update")) {
                if (call.deviceId == c.id) return true;
            }
            return false;
        }));

        // Nothing here creates this folder, so starting the recording has to make the missing
        // levels itself.
        const fs::path folder = recordings_.path() / "sessions" / c.protocol;
        // The two blanks in the name are deliberate: the run becomes a single underscore, so the
        // file name checked below starts with "my_session_".
        ASSERT_TRUE(device_api_start_recording(api_, c.id, folder.c_str(), "my  session"));
        EXPECT_EQ(statusOf(c.id), "recording");
        EXPECT_FALSE(device_api_start_recording(api_, c.id, folder.c_str(), "again"));
        EXPECT_THAT(notifications(), HasSubstr("Device is already recording"));
        // The simulated headsets run in real time, so this pause is what fills the file. The check
        // for more than 20 lines below depends on it: a header and at least 20 rows.
        std::this_thread::sleep_for(600ms);
        ASSERT_TRUE(device_api_stop_recording(api_, c.id));
        EXPECT_EQ(statusOf(c.id), "connected");
        // Stopping twice is refused and reported, and the first stop has already put the status
        // back to connected, so the device could record again.
        EXPECT_FALSE(device_api_stop_recording(api_, c.id));
        EXPECT_THAT(notifications(), HasSubstr("Device is not currently recording"));

        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_THAT(files[0].filename().string(), MatchesRegex("my_session_[0-9a-f]{16}\\.csv"));
        const auto lines = ostrelle_test::readLines(files[0].string());
        ASSERT_GT(lines.size(), 20u);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. It relies on the line count asserted above, since an empty file would have no
        // first line.
        EXPECT_EQ(lines[0].rfind(c.headerStart, 0), 0u) << lines[0];
        // The 13 characters are the comma and the 12 letters of "Interpolated". The column is
        // expected because the options above switch interpolation on.
        EXPECT_EQ(lines[0].substr(lines[0].size() - 13), ",Interpolated");
        // The header is left out and the rows go into a set, where equal rows collapse. With 100
        // rows and one of them repeated, the set would hold 99 and the sizes would differ.
        const std::set<std::string> distinct(lines.begin() + 1, lines.end());
        EXPECT_EQ(distinct.size(), lines.size() - 1) << "a row was written twice";

        // The record must be gone from the table by the time disconnect returns; nothing is waited
        // for here. The list then shows the same status as for a device that was never attached.
        ASSERT_TRUE(device_api_disconnect(api_, c.id));
        EXPECT_EQ(statusOf(c.id), "disconnected");
        EXPECT_EQ(ConnectionTable::instance().find(c.id), nullptr);
        EXPECT_THAT(notifications(), HasSubstr("Device was disconnected successfully"));
    }
}

TEST_F(DeviceApiScenario, RecordingRefusalsAndTheFileName) {
    EXPECT_FALSE(device_api_start_recording(api_, kStrova, recordings_.path().c_str(), "s"));  // no record
    // Only a connected device records: one still connecting or failed would give an empty file.
    for (const auto status : {ConnectionStatus::Connecting, ConnectionStatus::Failed, ConnectionStatus::Stopped}) {
        // The record is put into the table directly, without connect, so it stays in the chosen
        // status for as long as the check needs. The table owns it until it is extracted and
        // destroyed at the end of the round, which leaves the id free for the next status.
        ConnectionTable::instance().insert(std::make_unique<Connection>(status, kDrussel, ConnectOptions{}));
        // Each round expects the same notification text, so one left from the round before would
        // satisfy the check even if this call reported nothing.
        RecordedCallbacks::instance().clear();
        EXPECT_FALSE(device_api_start_recording(api_, kDrussel, recordings_.path().c_str(), "s"));
        EXPECT_THAT(notifications(), HasSubstr("Device is not connected"));
        ConnectionTable::instance().extract(kDrussel).reset();
    }
    // The refused calls must not leave an empty file or a folder behind either.
    EXPECT_TRUE(fs::is_empty(recordings_.path()));
    ASSERT_TRUE(device_api_connect(api_, kPavik, R"({"protocol":"ProtocolPAVIK"})"));
    ASSERT_TRUE(waitForStatus(kPavik, "connected"));
    EXPECT_FALSE(device_api_start_recording(api_, kPavik, "", "s"));  // no folder
    // The file stays in the folder whatever the name holds.
    const fs::path folder = recordings_.path() / "inside";
    // Each slash and the control character become one underscore, and one more stands in front.
    // The input has 18 characters and the expected name 19 before its suffix: the \x01 and the
    // slash after it give the two underscores ahead of "name". With no slash left, the name cannot
    // lead out of the folder.
    ASSERT_TRUE(device_api_start_recording(api_, kPavik, folder.c_str(), "../../escape\x01/name"));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0].filename().string(), MatchesRegex("_.._.._escape__name_[0-9a-f]{16}\\.csv"));
    ASSERT_TRUE(device_api_stop_recording(api_, kPavik));

    // A name the file system cannot hold is refused like any file that cannot be created.
    RecordedCallbacks::instance().clear();
    // Common file systems allow 255 bytes for one name, so 300 letters cannot be created. The
    // failure has to be reported to the user and logged.
    EXPECT_FALSE(device_api_start_recording(api_, kPavik, folder.c_str(), std::string(300, 'n').c_str()));
    EXPECT_THAT(notifications(), HasSubstr("Unexpected error, please try again"));
    EXPECT_TRUE(log_.contains("ERROR: Exception in startRecording: Failed to create recording file"));
    // A failed start must not leave the device in the recording status, or the next start would be
    // refused as already recording.
    EXPECT_EQ(statusOf(kPavik), "connected");
    // A long run of blanks is one "_", on the caller's thread without exhausting its stack.
    const std::string blanks(30000, ' ');
    ASSERT_TRUE(device_api_start_recording(api_, kPavik, folder.c_str(), blanks.c_str()));
    ASSERT_TRUE(device_api_stop_recording(api_, kPavik));
    // One file comes from the escaping name and one from the blanks. The 300-letter name adds
    // none, so the count is two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(DeviceApiScenario, ConnectingAgainWhileRecordingReplacesTheRecord) {
    ASSERT_TRUE(device_api_connect(api_, kStrova, R"({"protocol":"ProtocolStrova"})"));
    ASSERT_TRUE(waitForStatus(kStrova, "connected"));
    ASSERT_TRUE(device_api_start_recording(api_, kStrova, recordings_.path().c_str(), "first"));
    std::this_thread::sleep_for(200ms);
    // A second connect for a device that is attached and recording is not refused. The old
    // connection is stopped and a new record takes its place.
    ASSERT_TRUE(device_api_connect(api_, kStrova, R"({"protocol":"ProtocolStrova"})"));
    EXPECT_TRUE(log_.contains("connect: found live thread for device, stopping it before re-connecting"));
    // The status has to read connected, not recording: the new record does not carry on the old
    // one's recording.
    ASSERT_TRUE(waitForStatus(kStrova, "connected"));
    // The replaced record's recording was written out when its CSV streamer went.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(recordings_.path())) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    // More than two lines means the header and at least two rows, so data taken before the
    // replacement did reach the file.
    EXPECT_GT(ostrelle_test::readLines(files[0].string()).size(), 2u);
    ASSERT_TRUE(device_api_disconnect(api_, kStrova));
    // The first disconnect removed the record, so the second finds nothing to detach and is
    // refused with a notification.
    EXPECT_FALSE(device_api_disconnect(api_, kStrova));
    EXPECT_THAT(notifications(), HasSubstr("Unexpected error, please try again"));
}

// A listener that takes characteristic writes, for the byte conversion of the flat function.
class WritableListener : public Listener {
public:
    WritableListener() : Listener(nullptr) {}
    bool isStreaming() const override { return false; }
    bool closeChannels() override { return true; }
    bool openDataChannel(const std::string&, Connection&, DataCallback) override { return false; }
    CommandResult sendCommand(const std::vector<std::uint8_t>&) override { return std::nullopt; }
    bool openCommandChannel(Connection&) override { return false; }
    // Keeps the uuid and the converted bytes in call order, so the test can compare exactly what
    // reached the listener. The other overrides record nothing.
    bool writeCharacteristic(const std::string& uuid, const std::vector<std::uint8_t>& bytes) override {
        written.emplace_back(uuid, bytes);
        return true;
    }
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> written;
};

TEST_F(DeviceApiScenario, CharacteristicBytesKeepTheirLowEightBits) {
    const std::string id = "02:0E:57:00:00:77";
    // The connection is made by hand, with no headset or thread behind it. The listener is held
    // through a shared pointer, so the test can read what was written while the table uses the
    // same object.
    ConnectionTable::instance().insert(std::make_unique<Connection>(ConnectionStatus::Connected, id, ConnectOptions{}));
    auto listener = std::make_shared<WritableListener>();
    ConnectionTable::instance().setListener(id, listener);

    // Numbers lose their fraction toward zero and then keep the low eight bits. So 256 gives 0, -1
    // gives 255, -2.9 becomes -2 and gives 254, 511 is 256 + 255 and gives 255, and -257 + 512
    // gives 255. The largest unsigned 64-bit value also gives 255, 1e300 lies outside the integer
    // range and gives 0, and booleans count as 1 and 0.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> written = {
        {"[1,256,-1,2.9,true]", {1, 0, 255, 2, 1}},
        {"[0,255,false,2.0,-2.9,511,-257,18446744073709551615,1e300]", {0, 255, 0, 2, 254, 255, 255, 255, 0}},
        {"[]", {}},
    };
    for (const auto& [text, bytes] : written) {
        listener->written.clear();
        EXPECT_TRUE(device_api_ble_write_characteristic(id.c_str(), "uuid-1", text)) << text;
        // One write is expected for the empty array too: it is passed on as a write of no bytes,
        // not skipped.
        ASSERT_EQ(listener->written.size(), 1u) << text;
        EXPECT_EQ(listener->written[0].first, "uuid-1");
        EXPECT_EQ(listener->written[0].second, bytes) << text;
    }
    listener->written.clear();
    // One bad element refuses the whole array. In [1,"a"] the first element is fine, yet the check
    // after the loop shows that nothing was written, so conversion has to finish before the
    // listener is called.
    const std::vector<std::pair<const char*, const char*>> refused = {
        {"[1,\"a\"]", "type must be number, but is string"},
        {"[null]", "type must be number, but is null"},
        {"[[1]]", "type must be number, but is array"},
        {"[{}]", "type must be number, but is object"},
        {"not json", "parse error"},
    };
    for (const auto& [text, reason] : refused) {
        // Clearing the log each time lets the size check prove that a refusal logs exactly one
        // message, and that it belongs to this text.
        log_.clear();
        EXPECT_FALSE(device_api_ble_write_characteristic(id.c_str(), "uuid-1", text)) << text;
        ASSERT_EQ(log_.messages().size(), 1u) << text;
        EXPECT_THAT(log_.messages().front(), HasSubstr("device_api_ble_write_characteristic exception: ")) << text;
        EXPECT_THAT(log_.messages().front(), HasSubstr(reason)) << text;
    }
    EXPECT_TRUE(listener->written.empty());
    // This text is valid JSON, so no parse exception arises. An object in place of an array is
    // turned down by its own check, with its own message.
    EXPECT_FALSE(device_api_ble_write_characteristic(id.c_str(), "uuid-1", "{\"a\":1}"));
    EXPECT_TRUE(log_.contains("device_api_ble_write_characteristic: bytes_json is not an array"));
    EXPECT_FALSE(device_api_ble_write_characteristic("02:0E:57:00:00:78", "uuid-1", "[1]"));
    EXPECT_TRUE(log_.contains("device_api_ble_write_characteristic: device not found"));
    EXPECT_FALSE(device_api_ble_subscribe_characteristic(id.c_str(), "uuid-1"));  // no listener subscribes
}

// A process that leaves devices attached in any status and ends through device_api_destroy and
// exit() ends cleanly: every thread the SDK started (connection threads, readers, battery polling,
// the recording's writer, page batches, LSL) is stopped and joined first, and the recording written out.
TEST_F(DeviceApiScenario, DestroyingTheApiEndsEveryThreadTheSdkStarted) {
    // The body runs in a process of its own because it destroys the API and then calls exit, which
    // would end the whole test run. Its conditions use OSTRELLE_REQUIRE instead of the usual gtest
    // assertions.
    ostrelle_test::expectInFreshProcess([&] {
        // Strova is never waited for, so the shutdown meets it in whatever status it has reached
        // by then, with LSL enabled.
        OSTRELLE_REQUIRE(device_api_connect(api_, kStrova, R"({"protocol":"ProtocolStrova","enableLsl":true})"));
        OSTRELLE_REQUIRE(device_api_connect(api_, kPavik, R"({"protocol":"ProtocolPAVIK"})"));
        OSTRELLE_REQUIRE(waitForStatus(kPavik, "connected"));
        // Cleared before the recording starts, so that the batches counted below do not include
        // earlier ones.
        RecordedCallbacks::instance().clear();
        OSTRELLE_REQUIRE(device_api_start_recording(api_, kPavik, recordings_.path().c_str(), "left open"));
        // The second page batch since the start holds packets taken while recording.
        OSTRELLE_REQUIRE(waitUntil([] {
            int batches = 0;
            for (const auto& call : RecordedCallbacks::instance().callsTo("on_device_data_update"))
                if (call.deviceId == kPavik) ++batches;
            // The first batch may consist of packets that arrived before the start, so one is not
            // enough to be sure that the recording has rows.
            return batches >= 2;
        }));
        // The recording is still open and both devices are attached; nothing is stopped or
        // disconnected by hand first.
        device_api_destroy();
        // Threads, table and file are checked straight after destroy returns, with no waiting, so
        // destroy itself has to finish all of that work.
        OSTRELLE_REQUIRE(scenario::noSdkThreadLeft());
        OSTRELLE_REQUIRE(ConnectionTable::instance().records().empty());
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(recordings_.path())) files.push_back(entry.path());
        OSTRELLE_REQUIRE(files.size() == 1);
        const auto lines = ostrelle_test::readLines(files[0].string());
        OSTRELLE_REQUIRE(lines.size() > 1);
        // The last row must have as many commas as the header. A file cut off in the middle of a
        // row would normally have fewer.
        OSTRELLE_REQUIRE(std::count(lines.back().begin(), lines.back().end(), ',') ==
                         std::count(lines[0].begin(), lines[0].end(), ','));
        device_api_destroy();  // nothing the second time
        // A normal exit destroys static objects, so an SDK thread still running could touch them
        // at this point. Status 0 is reached only if every requirement above held.
        std::exit(0);
    });
}

}  // namespace
}  // namespace ostrelle
