// The device API through its flat interface when things go wrong, over simulated headsets running in
// real time: a matrix of headset faults recorded end to end (the file's rows against the packets the
// page received), connect refusals, the commands a detach sends for each kind of session, the order
// in which a stop flushes the streamers, attach, detach and recording control racing each other and
// packet delivery, and the operations that only answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "device_api.h"
#include "device_api/device_api_impl.hpp"
#include "device_api/tests/device_api_fixture.hpp"
#include "device_api/tests/recording_checks.hpp"
#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/file_text.hpp"
#include "ostrelle_test/fresh_process.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "platform/sim_bluetooth_platform.hpp"
#include "records/connection_table.hpp"
#include "streamers/streamer.hpp"

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ostrelle_test::RecordedCallbacks;
using scenario::DeviceApiScenario;
using scenario::kPavik;
using scenario::kStrova;
using scenario::notifications;
using scenario::optionsFor;
using scenario::pageBatchCount;
using scenario::pageRows;
using scenario::readRecording;
using scenario::Recording;
using scenario::requireDetached;
using scenario::rowsAreARunOfThePage;
using scenario::streamerNames;
using scenario::waitForPageData;
using scenario::waitUntil;
namespace fs = std::filesystem;

int counterOf(const std::string& mainModelRow) {
    std::size_t from = 0;
    for (int column = 0; column < 3; ++column) from = mainModelRow.find(',', from) + 1;
    return std::stoi(mainModelRow.substr(from, mainModelRow.find(',', from) - from));
}

// Main model with interpolation on: every gap of the hardware counter between two decoded rows ("no")
// is filled with made-up rows ("yes") that carry the missing counters in order; a repeated counter
// (a duplicate frame) stands alone. Made-up rows at the file's edges continue the count as well.
::testing::AssertionResult madeUpRowsFillTheCounterGaps(const Recording& recording) {
    for (std::size_t k = 1; k < recording.rows.size(); ++k) {
        const int step = (counterOf(recording.rows[k]) - counterOf(recording.rows[k - 1]) + 256) % 256;
        const bool bothDecoded = recording.marks[k] == "no" && recording.marks[k - 1] == "no";
        if (step == 1 || (step == 0 && bothDecoded)) continue;
        return ::testing::AssertionFailure() << "rows " << k << " and " << k + 1 << " step the counter by " << step
                                             << ":\n  " << recording.rows[k - 1] << "," << recording.marks[k - 1]
                                             << "\n  " << recording.rows[k] << "," << recording.marks[k];
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------

// The scenario with the helpers of these tests.
class DeviceApiFaults : public DeviceApiScenario {
protected:
    void SetUp() override {
        DeviceApiScenario::SetUp();
        log_.clear();  // the capture is the process's: lines of earlier tests must not count here
    }

    sim::Headset& headsetOf(const std::string& id) { return simulator_->headset(sim::parseAddress(id)); }

    // Attaches the device and waits until it is connected and its packets reach the page.
    void attach(const std::string& id, const std::string& options) {
        ASSERT_TRUE(device_api_connect(api_, id.c_str(), options.c_str())) << options;
        ASSERT_TRUE(waitForStatus(id, "connected")) << "status " << statusOf(id);
        ASSERT_TRUE(waitForPageData(id));
    }

    std::vector<std::string> logLinesStartingWith(const std::vector<std::string>& starts) {
        std::vector<std::string> found;
        for (const auto& message : log_.messages()) {
            for (const auto& start : starts) {
                if (message.rfind(start, 0) == 0) {
                    found.push_back(message);
                    break;
                }
            }
        }
        return found;
    }

    // Index of the first log line equal to message, or the number of lines when there is none.
    std::size_t logIndexOf(const std::string& message) {
        const auto messages = log_.messages();
        std::size_t i = 0;
        while (i < messages.size() && messages[i] != message) ++i;
        return i;
    }
};

// ---------------------------------------------------------------------------------------------
// The fault matrix: attach, record about a second, stop and detach under one headset fault.

enum class FaultStart { BeforeAttach, OnceConnected, OnceRecording };
// What the main model's recording shows of the fault. The two-byte families decode no counter and
// never make rows up: every row of theirs is a decoded frame, whatever the fault.
enum class MainModelRows {
    AllDecoded,                // no frame is lost, nothing is made up
    SomeCountersRepeated,      // no frame is lost; some decoded frames repeat the counter before them
    EveryFourthCounterMadeUp,  // every fourth frame is lost: exactly the rows of counters 3, 7, 11, ... are made up
    MadeUpInRunsOfFive,        // the counter jumps by five now and then: made-up rows come five at a time
};

struct FaultCase {
    const char* name;
    const char* deviceId;
    // Sets the switches, starting from the headset's current ones.
    std::function<void(sim::Faults&, sim::Headset&)> apply;
    FaultStart start;
    MainModelRows rows;      // for the main model
    const char* sdkLogLine;  // a line the fault makes the SDK log, when it makes one
    bool endsTheLink;        // the recording ends by itself as the connection fails
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name << " on " << fault.deviceId; }

std::vector<FaultCase> faultCases() {
    using sim::CounterChange;
    struct Fault {
        const char* name;
        std::function<void(sim::Faults&, sim::Headset&)> apply;
        FaultStart start;
        MainModelRows rows;
        const char* mainModelLogLine;
        const char* twoByteLogLine;
        bool endsTheLink = false;  // the connection ends as failed, and its recording with it
    };
    // Frame n carries the main model's counter n - 1 (mod 256), so with every fourth frame lost the
    // counters 3, 7, 11, ... are the missing ones in every wrap.
    const std::vector<Fault> faults{
        {"DroppedFrames", [](sim::Faults& f, sim::Headset&) { f.dropEvery = 4; }, FaultStart::BeforeAttach,
         MainModelRows::EveryFourthCounterMadeUp, nullptr, nullptr},
        {"CorruptedFrames", [](sim::Faults& f, sim::Headset&) { f.corruptEvery = 4; }, FaultStart::BeforeAttach,
         MainModelRows::EveryFourthCounterMadeUp, "Strova: Checksum mismatch", "Checksum mismatch"},
        {"FramesCutShort",
         [](sim::Faults& f, sim::Headset&) {
             f.truncateFrameEvery = 4;
             f.truncateFrameTo = 20;
         },
         FaultStart::BeforeAttach, MainModelRows::EveryFourthCounterMadeUp, nullptr, nullptr},
        {"SplitFrames", [](sim::Faults& f, sim::Headset&) { f.splitFrames = true; }, FaultStart::BeforeAttach,
         MainModelRows::AllDecoded, nullptr, nullptr},
        {"FramesInPiecesAtOddOffsets",
         [](sim::Faults& f, sim::Headset&) {
             f.splitFramesAt = {1, 7, 40};
         },
         FaultStart::BeforeAttach, MainModelRows::AllDecoded, nullptr, nullptr},
        // Every 60th frame is held back 150 ms; the frames due meanwhile follow it in a burst.
        {"StallThenBurst",
         [](sim::Faults& f, sim::Headset&) {
             f.delayEvery = 60;
             f.frameDelay = 150ms;
         },
         FaultStart::BeforeAttach, MainModelRows::AllDecoded, nullptr, nullptr},
        {"RepeatedCounter",
         [](sim::Faults& f, sim::Headset&) {
             f.counterEvents = {{CounterChange::Repeat, 200, 0, 50}};
         },
         FaultStart::BeforeAttach, MainModelRows::SomeCountersRepeated, nullptr, nullptr},
        {"JumpingCounter",
         [](sim::Faults& f, sim::Headset&) {
             f.counterEvents = {{CounterChange::Jump, 200, 5, 100}};
         },
         FaultStart::BeforeAttach, MainModelRows::MadeUpInRunsOfFive, nullptr, nullptr},
        // Half a second into the recording the headset closes its data channel: the link is lost.
        {"DataChannelClosedMidStream",
         [](sim::Faults& f, sim::Headset& h) {
             f.closeAfterFrames = h.framesProduced() + static_cast<std::uint64_t>(h.rawRateHz() / 2);
         },
         FaultStart::OnceRecording, MainModelRows::AllDecoded, "Data channel closed by peer",
         "Data channel closed by peer", true},
        // The headset goes on streaming but answers no command, the detach's own included (the
        // two-byte families' commands wait for no answer).
        {"HeadsetStopsAnsweringCommands", [](sim::Faults& f, sim::Headset&) { f.withhold.all = true; },
         FaultStart::OnceConnected, MainModelRows::AllDecoded, "Error: No response received within timeout.", nullptr},
    };
    std::vector<FaultCase> cases;
    for (const Fault& fault : faults) {
        cases.push_back(
            {fault.name, kStrova, fault.apply, fault.start, fault.rows, fault.mainModelLogLine, fault.endsTheLink});
        cases.push_back({fault.name, kPavik, fault.apply, fault.start, MainModelRows::AllDecoded, fault.twoByteLogLine,
                         fault.endsTheLink});
    }
    return cases;
}

class HeadsetFaultMatrix : public DeviceApiFaults, public ::testing::WithParamInterface<FaultCase> {
protected:
    void applyFault() {
        sim::Headset& headset = headsetOf(GetParam().deviceId);
        sim::Faults faults = headset.faults();
        GetParam().apply(faults, headset);
        headset.setFaults(faults);
    }
};

TEST_P(HeadsetFaultMatrix, RecordingKeepsExactlyTheDecodedFramesAndTheDetachReturns) {
    const FaultCase& c = GetParam();
    const std::string id = c.deviceId;
    const bool mainModel = id == kStrova;

    if (c.start == FaultStart::BeforeAttach) applyFault();
    attach(id, optionsFor(mainModel ? "ProtocolStrova" : "ProtocolPAVIK"));
    if (c.start == FaultStart::OnceConnected) applyFault();

    const fs::path folder = recordings_.path() / c.name;
    ASSERT_TRUE(device_api_start_recording(api_, id.c_str(), folder.c_str(), "fault"));
    if (c.start == FaultStart::OnceRecording) applyFault();
    std::this_thread::sleep_for(1s);
    if (c.endsTheLink) {
        ASSERT_TRUE(waitUntil([&] { return ConnectionTable::instance().statusOf(id) == ConnectionStatus::Failed; }));
        EXPECT_FALSE(device_api_stop_recording(api_, id.c_str())) << "the recording went on after the link";
        EXPECT_TRUE(waitUntil([&] {
            const auto names = streamerNames(id);
            return std::find(names.begin(), names.end(), "CSVStreamer") == names.end();
        })) << "the recording's file stayed open";
    } else {
        ASSERT_TRUE(device_api_stop_recording(api_, id.c_str()));
    }
    requireDetached(api_, id);
    EXPECT_EQ(ConnectionTable::instance().find(id), nullptr);
    EXPECT_EQ(statusOf(id), "disconnected");
    if (c.sdkLogLine) {
        EXPECT_TRUE(log_.contains(c.sdkLogLine)) << "the fault never reached the SDK";
    }

    const auto recording = readRecording(folder);
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->header.rfind("BluetoothTimestamp,EpochTimestamp,", 0), 0u) << recording->header;
    EXPECT_THAT(recording->header, ::testing::EndsWith(",Interpolated"));
    // A quarter of a second of frames at least, so that the comparison below means something.
    EXPECT_GT(recording->rows.size(), mainModel ? 125u : 30u);
    const std::vector<std::string> page = pageRows(id);
    EXPECT_TRUE(rowsAreARunOfThePage(recording->rows, page));
    if (c.endsTheLink && !page.empty()) {
        EXPECT_EQ(recording->rows.back(), page.back()) << "the file ends before the last frame that came";
    }

    std::size_t madeUp = 0;
    for (const auto& mark : recording->marks) {
        ASSERT_TRUE(mark == "yes" || mark == "no") << "Interpolated column: '" << mark << "'";
        if (mark == "yes") ++madeUp;
    }
    if (!mainModel) {
        EXPECT_EQ(madeUp, 0u) << "rows made up for a family that decodes no counter";
        return;
    }
    EXPECT_TRUE(madeUpRowsFillTheCounterGaps(*recording));
    std::size_t repeats = 0;
    for (std::size_t k = 1; k < recording->rows.size(); ++k) {
        if (counterOf(recording->rows[k]) == counterOf(recording->rows[k - 1])) ++repeats;
    }
    switch (c.rows) {
        case MainModelRows::AllDecoded:
        case MainModelRows::SomeCountersRepeated:
            EXPECT_EQ(madeUp, 0u) << "rows made up although no frame was lost";
            EXPECT_EQ(repeats > 0, c.rows == MainModelRows::SomeCountersRepeated) << repeats << " repeated counters";
            break;
        case MainModelRows::EveryFourthCounterMadeUp:
            EXPECT_GT(madeUp, 0u) << "the fault left no gap in the recording";
            for (std::size_t k = 0; k < recording->rows.size(); ++k) {
                const bool lostFrame = counterOf(recording->rows[k]) % 4 == 3;
                EXPECT_EQ(recording->marks[k], lostFrame ? "yes" : "no")
                    << "row " << k + 1 << ": " << recording->rows[k];
            }
            break;
        case MainModelRows::MadeUpInRunsOfFive: {
            EXPECT_GT(madeUp, 0u) << "the fault left no gap in the recording";
            // Runs between decoded rows hold five rows each (a cut run may open or end the file).
            std::size_t run = 0;
            bool decodedBefore = false;
            for (const auto& mark : recording->marks) {
                if (mark == "yes") {
                    ++run;
                    continue;
                }
                if (decodedBefore && run != 0) {
                    EXPECT_EQ(run, 5u) << "a run of made-up rows";
                }
                run = 0;
                decodedBefore = true;
            }
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachFault, HeadsetFaultMatrix, ::testing::ValuesIn(faultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& fault) {
                             return std::string(fault.param.name) +
                                    (std::string(fault.param.deviceId) == kStrova ? "_MainModel" : "_TwoByteFamily");
                         });

// ---------------------------------------------------------------------------------------------
// Connect refusals.

// An LSL outlet needs a port of its configured range; with the only one taken and no random port
// allowed it cannot be made. The configuration is read once per process, hence the fresh process.
TEST_F(DeviceApiFaults, AnLslOutletThatCannotBeMadeLeavesTheRecordFailed) {
    ostrelle_test::expectInFreshProcess([&] {
        const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7F000001u);  // 127.0.0.1
        OSTRELLE_REQUIRE(::bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        socklen_t length = sizeof address;
        OSTRELLE_REQUIRE(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        const fs::path config = recordings_.path() / "lsl_api.cfg";
        std::ofstream(config) << "[ports]\nIPv6 = disable\nBasePort = " << ntohs(address.sin_port)
                              << "\nPortRange = 1\nAllowRandomPorts = false\n"
                                 "[multicast]\nResolveScope = machine\n[lab]\nKnownPeers = {127.0.0.1}\n";
        setenv("LSLAPICFG", config.c_str(), 1);

        OSTRELLE_REQUIRE(!device_api_connect(
            api_, kStrova,
            optionsFor("ProtocolStrova", R"(,"enableLsl":true,"savePacketLossForAttachment":true)").c_str()));
        OSTRELLE_REQUIRE(statusOf(kStrova) == "failed");
        OSTRELLE_REQUIRE(notifications().find("Unexpected error, please detach and try again") != std::string::npos);
        OSTRELLE_REQUIRE(log_.contains("There was an error setting up one of the streamers"));
        OSTRELLE_REQUIRE(!logLinesStartingWith({"There was an error in the streamer setup: "}).empty());
        // The other streamers are still set up; no connection thread was started, so no channel opened.
        OSTRELLE_REQUIRE(
            (streamerNames(kStrova) == std::vector<std::string>{"SubscribersStreamer", "PacketLossStreamer"}));
        OSTRELLE_REQUIRE(!ConnectionTable::instance().find(kStrova)->thread.joinable());
        std::this_thread::sleep_for(100ms);
        OSTRELLE_REQUIRE(headsetOf(kStrova).openChannels(sim::CommandChannel::Framed) == 0);
        OSTRELLE_REQUIRE(device_api_disconnect(api_, kStrova));
        OSTRELLE_REQUIRE(log_.contains("Listener thread has exited."));
        ::close(taken);
    });
}

// A refused connect changes nothing of the device's live record: options that are not JSON, and a
// device that has left the system's list while it is attached.
TEST_F(DeviceApiFaults, RefusedConnectsLeaveTheLiveRecordAsItIs) {
    attach(kStrova, optionsFor("ProtocolStrova"));
    Connection* const live = ConnectionTable::instance().find(kStrova);
    ASSERT_NE(live, nullptr);
    const auto expectUntouched = [&](const std::string& what) {
        EXPECT_EQ(ConnectionTable::instance().find(kStrova), live) << what;
        EXPECT_EQ(ConnectionTable::instance().statusOf(kStrova), ConnectionStatus::Connected) << what;
        EXPECT_TRUE(live->thread.joinable()) << what;
        EXPECT_THAT(streamerNames(kStrova), ElementsAre("SubscribersStreamer")) << what;
        EXPECT_TRUE(waitForPageData(kStrova)) << what << ": the packets stopped";
    };

    for (const char* unparsable :
         {"{not json", R"({"protocol":"ProtocolPAVIK"} and more)", R"(/* note */ {"enableLsl":true})",
          R"([{"protocol":"ProtocolPAVIK"})", R"({"enableLsl":tru})", "\"unterminated"}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(device_api_connect(api_, kStrova, unparsable)) << unparsable;
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Error parsing options JSON: ")) << unparsable;
        EXPECT_EQ(deviceEntry(kStrova).at("protocol"), "ProtocolStrova") << unparsable;
        expectUntouched(unparsable);
    }

    // The system's list no longer holds the headset (a platform whose folder serves no simulator).
    ostrelle_test::TempDir empty;
    platform::setBluetoothPlatform(
        std::make_shared<platform::SimBluetoothPlatform>(empty.path().string(), scenario::quickTimings()));
    RecordedCallbacks::instance().clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(device_api_connect(api_, kStrova, optionsFor("ProtocolPAVIK").c_str()));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(std::string("Device not found: ") + kStrova));
    EXPECT_THAT(notifications(), HasSubstr("Unexpected error, please detach and try again"));
    EXPECT_FALSE(log_.contains("connect: found live thread for device, stopping it before re-connecting"));
    expectUntouched("unlisted device");

    platform::setBluetoothPlatform(
        std::make_shared<platform::SimBluetoothPlatform>(sockets_.path().string(), scenario::quickTimings()));
    EXPECT_EQ(deviceEntry(kStrova).at("protocol"), "ProtocolStrova");
    requireDetached(api_, kStrova);
}

// ---------------------------------------------------------------------------------------------
// What a detach sends, by kind of session.

struct DetachCase {
    const char* name;
    const char* deviceId;
    std::string options;
    std::vector<sim::Bytes> commands;      // the commands the headset logs on its command channel
    std::size_t unframedBytes;             // other bytes it receives, which it does not take for a command
    std::vector<std::string> statusLines;  // device status lines of the detach, in order
    const char* sessionEndLine;            // the SDK's log line of the command that ends the session
};

std::vector<std::string> deviceStatusLines(const std::string& deviceId) {
    std::vector<std::string> lines;
    for (const auto& call : RecordedCallbacks::instance().callsTo("on_device_status_update")) {
        if (call.deviceId == deviceId) lines.push_back(nlohmann::json::parse(call.text).at("content"));
    }
    return lines;
}

TEST_F(DeviceApiFaults, DetachEndsTheSessionWithItsOwnCommands) {
    const std::vector<DetachCase> cases{
        // Raw session: disable raw mode on the command channel, nothing else.
        {"raw over RFCOMM",
         kStrova,
         optionsFor("ProtocolStrova"),
         {{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x41, 0x00}},
         0,
         {"disconnected"},
         "Sending disable_raw_mode command..."},
        // Metrics session over RFCOMM: stop session, sent in its GATT form (five bytes the simulated
        // command channel does not take for a framed command), and no device status line of its own.
        {"metrics over RFCOMM",
         kStrova,
         optionsFor("ProtocolStrova", R"(,"sessionType":"metrics")"),
         {},
         5,
         {"disconnected"},
         "Sending stop_session command..."},
    };
    for (const DetachCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(device_api_connect(api_, c.deviceId, c.options.c_str()));
        ASSERT_TRUE(waitForStatus(c.deviceId, "connected")) << statusOf(c.deviceId);
        sim::Headset& headset = headsetOf(c.deviceId);
        std::this_thread::sleep_for(200ms);  // the connect procedure's last answers have gone out
        headset.clearCommandLog();
        RecordedCallbacks::instance().clear();
        log_.clear();
        const std::size_t receivedBefore = headset.receivedByteCount();

        requireDetached(api_, c.deviceId);

        std::vector<sim::Bytes> commands;
        for (const auto& command : headset.commandLog()) {
            EXPECT_EQ(command.channel, sim::CommandChannel::Framed) << "a command on another channel";
            commands.push_back(command.bytes);
        }
        EXPECT_EQ(commands, c.commands);
        std::size_t commandBytes = 0;
        for (const auto& command : c.commands) commandBytes += command.size();
        EXPECT_EQ(headset.receivedByteCount() - receivedBefore, commandBytes + c.unframedBytes);
        EXPECT_EQ(deviceStatusLines(c.deviceId), c.statusLines);
        EXPECT_TRUE(log_.contains(c.sessionEndLine));
        const bool raw = std::string(c.sessionEndLine) == "Sending disable_raw_mode command...";
        EXPECT_EQ(log_.contains("Sending disable_raw_mode command..."), raw);
        EXPECT_EQ(log_.contains("Sending stop_session command..."), !raw);
        EXPECT_THAT(notifications(), HasSubstr("Device was disconnected successfully"));
        EXPECT_EQ(ConnectionTable::instance().find(c.deviceId), nullptr);
    }
}

// A detach while recording stops the recording first, as a stop would, and only then ends the session:
// the file holds every packet of the recording.
TEST_F(DeviceApiFaults, DetachingARecordingDeviceStopsTheRecordingFirst) {
    attach(kStrova, optionsFor("ProtocolStrova"));
    const fs::path folder = recordings_.path() / "detached";
    ASSERT_TRUE(device_api_start_recording(api_, kStrova, folder.c_str(), "detached"));
    std::this_thread::sleep_for(600ms);
    headsetOf(kStrova).clearCommandLog();
    log_.clear();

    requireDetached(api_, kStrova);

    const std::size_t stopFirst = logIndexOf("Device is currently recording, stopping recording first.");
    const std::size_t csvFlushed = logIndexOf("Successfully flushed CSVStreamer");
    const std::size_t csvRemoved = logIndexOf("CSV streamer removed");
    const std::size_t sessionEnded = logIndexOf("Sending disable_raw_mode command...");
    const std::size_t lines = log_.messages().size();
    ASSERT_LT(stopFirst, lines);
    ASSERT_LT(csvRemoved, lines);
    ASSERT_LT(sessionEnded, lines);
    EXPECT_LT(stopFirst, csvFlushed);
    EXPECT_LT(csvFlushed, csvRemoved);
    EXPECT_LT(csvRemoved, sessionEnded);
    const std::string said = notifications();
    EXPECT_LT(said.find("Stopped recording"), said.find("Device was disconnected successfully"));
    ASSERT_EQ(headsetOf(kStrova).commandLog().size(), 1u);
    EXPECT_EQ(headsetOf(kStrova).commandLog()[0].bytes,
              (sim::Bytes{0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x41, 0x00}));

    const auto recording = readRecording(folder);
    ASSERT_TRUE(recording);
    EXPECT_GT(recording->rows.size(), 100u);
    EXPECT_TRUE(rowsAreARunOfThePage(recording->rows, pageRows(kStrova)));
}

// ---------------------------------------------------------------------------------------------
// The stop sequence with every kind of streamer.

TEST_F(DeviceApiFaults, StopFlushesEveryStreamerInOrderAndKeepsTheLiveOnes) {
    attach(kStrova,
           optionsFor("ProtocolStrova", R"(,"enableLsl":true,"lslStreamName":"Stop order",)"
                                        R"("savePacketLossForAttachment":true,"savePacketLossPerRecording":true)"));
    ASSERT_TRUE(device_api_start_recording(api_, kStrova, recordings_.path().c_str(), "stop order"));
    EXPECT_THAT(streamerNames(kStrova),
                ElementsAre("LSLStreamer", "SubscribersStreamer", "PacketLossStreamer", "CSVStreamer"));
    std::this_thread::sleep_for(300ms);
    log_.clear();
    ASSERT_TRUE(device_api_stop_recording(api_, kStrova));

    EXPECT_THAT(
        logLinesStartingWith({"Flushing ", "Successfully flushed ", "Wait after streamer flush",
                              "All streamers have been flushed", "Current number of streamers"}),
        ElementsAre("Current number of streamers: 4", "Flushing LSLStreamer", "Successfully flushed LSLStreamer",
                    "Flushing SubscribersStreamer", "Successfully flushed SubscribersStreamer",
                    "Flushing PacketLossStreamer", "Successfully flushed PacketLossStreamer", "Flushing CSVStreamer",
                    "Successfully flushed CSVStreamer", "Wait after streamer flush to ensure file operations complete",
                    "All streamers have been flushed", "Current number of streamers before: 4",
                    "Current number of streamers after: 3"));
    EXPECT_THAT(streamerNames(kStrova), ElementsAre("LSLStreamer", "SubscribersStreamer", "PacketLossStreamer"));
    EXPECT_EQ(statusOf(kStrova), "connected");
    EXPECT_TRUE(waitForPageData(kStrova)) << "the live streamers stopped";
    requireDetached(api_, kStrova);
}

// ---------------------------------------------------------------------------------------------
// Races. Afterwards the device's record is the live one: its status is sane, its streamers are
// its own (one of each), a final attach, recording and detach work, and once detached nothing of an
// earlier record delivers to the page any more.

class DeviceApiRaces : public DeviceApiFaults {
protected:
    // A last attach, recording and detach; the file holds what the page received meanwhile.
    void expectTheDeviceStillWorks(const std::string& id, const char* protocol) {
        attach(id, optionsFor(protocol));
        EXPECT_THAT(streamerNames(id), ElementsAre("SubscribersStreamer"));
        const fs::path folder = recordings_.path() / ("last-" + id.substr(id.size() - 2));
        ASSERT_TRUE(device_api_start_recording(api_, id.c_str(), folder.c_str(), "last"));
        EXPECT_THAT(streamerNames(id), ElementsAre("SubscribersStreamer", "CSVStreamer"));
        std::this_thread::sleep_for(400ms);
        ASSERT_TRUE(device_api_stop_recording(api_, id.c_str()));
        requireDetached(api_, id);
        EXPECT_EQ(ConnectionTable::instance().find(id), nullptr);
        EXPECT_EQ(statusOf(id), "disconnected");
        const auto recording = readRecording(folder);
        ASSERT_TRUE(recording);
        EXPECT_TRUE(rowsAreARunOfThePage(recording->rows, pageRows(id)));
        const std::size_t batches = pageBatchCount(id);
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(pageBatchCount(id), batches) << "packets still reach the page after the detach";
    }

    // Every line of every recording file has the header's number of columns: no row was cut or
    // interleaved with another.
    void expectWholeRows() {
        for (const auto& entry : fs::recursive_directory_iterator(recordings_.path())) {
            if (!entry.is_regular_file()) continue;
            const auto lines = ostrelle_test::readLines(entry.path().string());
            if (lines.empty()) continue;
            const auto columns = std::count(lines[0].begin(), lines[0].end(), ',');
            for (std::size_t i = 1; i < lines.size(); ++i) {
                ASSERT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), columns)
                    << entry.path() << " line " << i + 1 << ": " << lines[i];
            }
        }
    }
};

TEST_F(DeviceApiRaces, TwoThreadsAttachingTheSameDeviceAtOnce) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::latch go(2);
        std::atomic<int> accepted{0};
        const auto attachNow = [&] {
            go.arrive_and_wait();
            if (device_api_connect(api_, kStrova, optionsFor("ProtocolStrova").c_str())) ++accepted;
        };
        std::thread first(attachNow);
        std::thread second(attachNow);
        first.join();
        second.join();
        EXPECT_EQ(accepted.load(), 2) << "one attach was refused";
        ASSERT_TRUE(waitForStatus(kStrova, "connected")) << statusOf(kStrova);
        EXPECT_THAT(streamerNames(kStrova), ElementsAre("SubscribersStreamer"));
        EXPECT_TRUE(waitForPageData(kStrova));
        // The replaced record's channels are closed: the headset serves one connection of each.
        EXPECT_TRUE(headsetOf(kStrova).waitForOpenChannels(sim::CommandChannel::Framed, 1, 5s));
        EXPECT_TRUE(headsetOf(kStrova).waitForOpenChannels(sim::CommandChannel::DataChannel, 1, 5s));
        if (round % 2 == 1) requireDetached(api_, kStrova);
    }
    expectTheDeviceStillWorks(kStrova, "ProtocolStrova");
}

// Attach and detach (and attach over a live record) on one thread, start and stop recording on
// another, the device list and the characteristics read on a third, while the connection threads
// deliver packets to the streamers of the records being replaced.
TEST_F(DeviceApiRaces, AttachDetachAndRecordingControlRaceWithDelivery) {
    std::atomic<bool> done{false};
    const std::string folder = (recordings_.path() / "race").string();
    std::vector<std::thread> attaching;
    std::vector<std::thread> others;
    for (const char* id : {kStrova, kPavik}) {
        const char* protocol = std::string(id) == kStrova ? "ProtocolStrova" : "ProtocolPAVIK";
        attaching.emplace_back([&, id, protocol] {
            std::mt19937 random(7);
            for (int i = 0; i < 8; ++i) {
                device_api_connect(api_, id, optionsFor(protocol).c_str());
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
                if (random() % 3 != 0) device_api_disconnect(api_, id);
            }
        });
        others.emplace_back([&, id] {
            std::mt19937 random(11);
            while (!done.load()) {
                device_api_start_recording(api_, id, folder.c_str(), "race");
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
                device_api_stop_recording(api_, id);
            }
        });
    }
    others.emplace_back([&] {
        while (!done.load()) {
            char* text = nullptr;
            std::int32_t length = 0;
            if (device_api_get_devices(api_, &text, &length)) std::free(text);
            device_api_get_ble_characteristics(kStrova);
            ConnectionTable::instance().copyStreamers(kPavik);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (auto& thread : attaching) thread.join();
    done = true;
    for (auto& thread : others) thread.join();

    for (const char* id : {kStrova, kPavik}) {
        SCOPED_TRACE(id);
        const std::string status = statusOf(id);
        EXPECT_THAT(status, ::testing::AnyOf("disconnected", "connecting", "connected")) << "left " << status;
        if (ConnectionTable::instance().find(id)) {
            const auto names = streamerNames(id);
            EXPECT_EQ(std::count(names.begin(), names.end(), "SubscribersStreamer"), 1);
            EXPECT_EQ(std::count(names.begin(), names.end(), "CSVStreamer"), 0) << "a recording outlived its stop";
            requireDetached(api_, id);
        }
    }
    expectWholeRows();
    expectTheDeviceStillWorks(kStrova, "ProtocolStrova");
    expectTheDeviceStillWorks(kPavik, "ProtocolPAVIK");
}

// A two-byte headset shows "connected" as soon as its start commands begin, and its connect procedure
// ends after them. A recording started in between goes on: the end of the connect procedure does not
// turn it back to "connected" (which left the file empty, refused the stop and kept the CSV streamer
// attached). The pause of the start commands (100 ms by default) is lengthened so that the window is
// certain.
TEST_F(DeviceApiRaces, ARecordingStartedAsSoonAsATwoByteHeadsetShowsConnectedGoesOn) {
    platform::PlatformTimings timings = scenario::quickTimings();
    timings.startCommandPause = 1500ms;
    platform::setBluetoothPlatform(std::make_shared<platform::SimBluetoothPlatform>(sockets_.path().string(), timings));
    ASSERT_TRUE(device_api_connect(api_, kPavik, optionsFor("ProtocolPAVIK").c_str()));
    ASSERT_TRUE(waitForStatus(kPavik, "connected"));
    ASSERT_TRUE(device_api_start_recording(api_, kPavik, recordings_.path().c_str(), "early"));
    ASSERT_TRUE(waitUntil([&] { return log_.contains("Drussel/Pavik protocol: Start commands sent successfully"); }));
    ASSERT_TRUE(waitForPageData(kPavik));  // the receive loop runs: the connect procedure is over
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(statusOf(kPavik), "recording") << "the connect procedure overwrote the recording status";
    EXPECT_TRUE(device_api_stop_recording(api_, kPavik)) << "the started recording cannot be stopped";
    const auto recording = readRecording(recordings_.path());
    EXPECT_TRUE(recording && !recording->rows.empty()) << "the started recording wrote no row";
    EXPECT_THAT(streamerNames(kPavik), ElementsAre("SubscribersStreamer")) << "the CSV streamer stayed";
    requireDetached(api_, kPavik);
}

// ---------------------------------------------------------------------------------------------
// The operations that only answer.

TEST_F(DeviceApiFaults, OperationsThatOnlyAnswerKeepNothing) {
    DeviceApi& object = *reinterpret_cast<DeviceApi*>(api_);
    const auto kept = std::make_shared<int>(0);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(object.subscribe(kStrova, [kept](const std::vector<std::shared_ptr<Packet>>&) {}));
    EXPECT_TRUE(object.watchStatus(kStrova, [kept](const std::string&) {}));
    EXPECT_TRUE(object.subscribeToEvent(kStrova, "battery", [kept](const std::string&) {}));
    EXPECT_TRUE(object.unsubscribeFromEvent());
    EXPECT_TRUE(object.runCommand(kStrova, "get_battery", {1, 2, 3}).empty());
    EXPECT_TRUE(object.runCommand(nullptr, "", {}).empty());
    EXPECT_TRUE(object.setModuleDirectory("/opt/ostrelle modules"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Subscribing to device\nWatching status for device\nSubscribing to event for device\n"
              "Unsubscribing from event for device\nRunning command on device\nRunning command on device\n"
              "Setting module directory to: /opt/ostrelle modules\n");
    EXPECT_EQ(kept.use_count(), 1) << "a callback was kept";
    EXPECT_TRUE(ConnectionTable::instance().records().empty());
    EXPECT_TRUE(headsetOf(kStrova).commandLog().empty());
}

}  // namespace
}  // namespace ostrelle
