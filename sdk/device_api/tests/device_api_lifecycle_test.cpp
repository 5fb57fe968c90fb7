// The ends of a connection through the flat interface, over simulated headsets running in real time:
// a detach or a destroy right after the attach, a detach while the connect procedure waits on a
// headset that answers nothing, and a link lost while recording (a channel dropped, or the simulator
// process killed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "device_api.h"
#include "device_api/tests/device_api_fixture.hpp"
#include "device_api/tests/recording_checks.hpp"
#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/file_text.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "platform/bluetooth_platform.hpp"
#include "platform/sim_bluetooth_platform.hpp"
#include "records/connection_table.hpp"

extern char** environ;

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ostrelle_test::RecordedCallbacks;
using scenario::DeviceApiScenario;
using scenario::kDrussel;
using scenario::kPavik;
using scenario::kStrova;
using scenario::notifications;
using scenario::optionsFor;
using scenario::pageRows;
using scenario::readRecording;
using scenario::requireDetached;
using scenario::rowsAreARunOfThePage;
using scenario::sdkThreadsRunning;
using scenario::streamerNames;
using scenario::waitForPageData;
using scenario::waitUntil;
namespace fs = std::filesystem;

// Bounds against a hang, far above what the SDK takes (milliseconds): a detach while connecting, and
// the end of a connection whose link was lost. Without the handling they wait 10 s or for ever.
constexpr auto kDetachWhileConnectingBound = 3s;
constexpr auto kLostLinkBound = 3s;

struct Family {
    const char* id;
    const char* protocol;
};

const std::vector<Family> kFamilies{
    {kStrova, "ProtocolStrova"}, {kPavik, "ProtocolPAVIK"}, {kDrussel, "ProtocolDrussel"}};

// The device status lines the page received for the device, in order.
std::vector<std::string> statusLinesOf(const std::string& deviceId) {
    std::vector<std::string> lines;
    for (const auto& call : RecordedCallbacks::instance().callsTo("on_device_status_update")) {
        if (call.deviceId == deviceId) lines.push_back(nlohmann::json::parse(call.text).at("content"));
    }
    return lines;
}

// Whether this process has the file open.
bool fileIsOpen(const fs::path& file) {
    std::error_code error;
    const fs::path wanted = fs::canonical(file, error);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        if (fs::read_symlink(entry.path(), error) == wanted) return true;
    }
    return false;
}

// The one file in the folder; empty when there is not exactly one.
fs::path onlyFileIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) files.push_back(entry.path());
    return files.size() == 1 ? files[0] : fs::path();
}

class DeviceApiLifecycle : public DeviceApiScenario {
protected:
    // The main model serves Bluetooth LE as well, for its metrics session.
    sim::SimulatorConfig simulatorConfig() const override {
        sim::SimulatorConfig config = DeviceApiScenario::simulatorConfig();
        config.headsets[0].ble = true;
        return config;
    }

    sim::Headset& headsetOf(const std::string& id) { return simulator_->headset(sim::parseAddress(id)); }

    void attach(const std::string& id, const std::string& options) {
        ASSERT_TRUE(device_api_connect(api_, id.c_str(), options.c_str())) << options;
        ASSERT_TRUE(waitForStatus(id, "connected")) << "status " << statusOf(id);
        ASSERT_TRUE(waitForPageData(id));
    }

    // Nothing of the device is left open on the headset's side.
    void expectChannelsClosed(const std::string& id) {
        for (const auto link :
             {sim::CommandChannel::Framed, sim::CommandChannel::DataChannel, sim::CommandChannel::Gatt}) {
            EXPECT_TRUE(headsetOf(id).waitForOpenChannels(link, 0, 5s)) << sim::channelName(link) << " stayed open";
        }
    }

    // A new attach after the end of a connection streams, records and detaches.
    void expectANewAttachWorks(const std::string& id, const char* protocol, const std::string& name) {
        attach(id, optionsFor(protocol));
        const fs::path folder = recordings_.path() / ("again-" + name);
        ASSERT_TRUE(device_api_start_recording(api_, id.c_str(), folder.c_str(), "again"));
        ASSERT_TRUE(waitForPageData(id));
        ASSERT_TRUE(device_api_stop_recording(api_, id.c_str()));
        requireDetached(api_, id);
        const auto recording = readRecording(folder);
        ASSERT_TRUE(recording);
        EXPECT_FALSE(recording->rows.empty());
    }
};

// ---------------------------------------------------------------------------------------------------
// The end right after the beginning: each family, attached and at once detached or destroyed, in
// rounds with a growing pause between the two (the stop lands before the connection thread has made
// its listener, while it opens the data channel, while it polls or sends its start commands).

enum class End { Detach, Destroy };

struct ImmediateEnd {
    Family family;
    End end;
};
void PrintTo(const ImmediateEnd& c, std::ostream* out) {
    *out << c.family.protocol << (c.end == End::Detach ? " detached" : " destroyed");
}

class EndRightAfterAttach : public DeviceApiLifecycle, public ::testing::WithParamInterface<ImmediateEnd> {};

TEST_P(EndRightAfterAttach, LeavesNoChannelOpenAndNoThreadRunning) {
    const ImmediateEnd& c = GetParam();
    const std::string id = c.family.id;
    for (const std::chrono::microseconds pause : {0us, 0us, 200us, 1000us, 3000us, 10000us, 30000us}) {
        SCOPED_TRACE("pause " + std::to_string(pause.count()) + " us");
        RecordedCallbacks::instance().clear();
        ASSERT_TRUE(device_api_connect(api_, id.c_str(), optionsFor(c.family.protocol).c_str()));
        std::this_thread::sleep_for(pause);
        if (c.end == End::Detach) {
            requireDetached(api_, id);
            EXPECT_EQ(ConnectionTable::instance().find(id), nullptr);
            EXPECT_EQ(statusOf(id), "disconnected");
        } else {
            device_api_destroy();
            EXPECT_TRUE(ConnectionTable::instance().records().empty()) << "a record outlived the API";
            EXPECT_TRUE(scenario::noSdkThreadLeft()) << ::testing::PrintToString(sdkThreadsRunning());
            api_ = device_api_get_instance();
            ASSERT_NE(api_, nullptr);
        }
        // Ending it is no failure of the connection.
        EXPECT_THAT(notifications(), ::testing::Not(HasSubstr("Unexpected error")));
        expectChannelsClosed(id);
    }
    expectANewAttachWorks(id, c.family.protocol, "after");
}

std::vector<ImmediateEnd> immediateEnds() {
    std::vector<ImmediateEnd> cases;
    for (const Family& family : kFamilies) {
        cases.push_back({family, End::Detach});
        cases.push_back({family, End::Destroy});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EachFamily, EndRightAfterAttach, ::testing::ValuesIn(immediateEnds()),
                         [](const ::testing::TestParamInfo<ImmediateEnd>& immediate) {
                             return std::string(immediate.param.family.protocol) +
                                    (immediate.param.end == End::Detach ? "_Detach" : "_Destroy");
                         });

// ---------------------------------------------------------------------------------------------------
// A detach while the connect procedure waits on a main model that answers nothing, with the product's
// own command waits (10 s on RFCOMM, 3 s over Bluetooth LE): the stop ends the procedure and the
// command it waits on at once, and the detach returns.

struct WithheldCase {
    const char* name;
    std::string options;
    sim::CommandChannel link;  // where the procedure's commands go
};
void PrintTo(const WithheldCase& c, std::ostream* out) { *out << c.name; }

class DetachWhileConnecting : public DeviceApiLifecycle, public ::testing::WithParamInterface<WithheldCase> {};

TEST_P(DetachWhileConnecting, ToAHeadsetThatAnswersNothingReturnsAtOnce) {
    const WithheldCase& c = GetParam();
    platform::setBluetoothPlatform(std::make_shared<platform::SimBluetoothPlatform>(sockets_.path().string()));
    sim::Headset& headset = headsetOf(kStrova);
    sim::Faults faults = headset.faults();
    faults.withhold.all = true;
    headset.setFaults(faults);

    ASSERT_TRUE(device_api_connect(api_, kStrova, c.options.c_str()));
    // The procedure has sent a command and waits for its answer.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& command : headset.commandLog()) {
            if (command.channel == c.link) return true;
        }
        return false;
    })) << "the procedure sent no command";
    EXPECT_EQ(statusOf(kStrova), "connecting");

    const auto asked = std::chrono::steady_clock::now();
    const std::optional<bool> detached = scenario::detachWithin(api_, kStrova, scenario::kDetachBound);
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(detached) << "the detach did not return";
    EXPECT_TRUE(*detached);
    EXPECT_LT(took, kDetachWhileConnectingBound) << "the detach waited out the procedure's commands";
    EXPECT_EQ(statusOf(kStrova), "disconnected");
    EXPECT_THAT(notifications(), HasSubstr("Device was disconnected successfully"));
    EXPECT_THAT(notifications(), ::testing::Not(HasSubstr("Unexpected error")));
    expectChannelsClosed(kStrova);
}

INSTANTIATE_TEST_SUITE_P(
    MainModel, DetachWhileConnecting,
    ::testing::Values(WithheldCase{"RawOverRfcomm", optionsFor("ProtocolStrova"), sim::CommandChannel::Framed},
                      WithheldCase{"MetricsOverBle",
                                   optionsFor("ProtocolStrova", R"(,"connectionType":"ble","sessionType":"metrics")"),
                                   sim::CommandChannel::Gatt}),
    [](const ::testing::TestParamInfo<WithheldCase>& withheld) { return std::string(withheld.param.name); });

// ---------------------------------------------------------------------------------------------------
// A link lost while recording: the connection ends as failed and says so, the recording's file is
// closed at once with every row that arrived (the same rows as the page got, the last one whole), and
// a detach and a new attach work.

// The connection ended as failed and said so, and the recording in the folder was closed with every
// row that came.
void expectTheConnectionEndedAndTheFileClosed(const std::string& id, const fs::path& folder) {
    ASSERT_TRUE(
        waitUntil([&] { return ConnectionTable::instance().statusOf(id) == ConnectionStatus::Failed; }, kLostLinkBound))
        << "the lost link went unnoticed";
    const fs::path file = onlyFileIn(folder);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(waitUntil([&] { return !fileIsOpen(file); }, kLostLinkBound)) << "the recording file stayed open";
    EXPECT_THAT(streamerNames(id), ::testing::Not(Contains("CSVStreamer")));
    // The page is told once the file is closed: the status line, then the notification.
    EXPECT_TRUE(waitUntil(
        [] { return notifications().find("Unexpected error, please detach and try again") != std::string::npos; },
        kLostLinkBound))
        << "no error notification";
    EXPECT_THAT(statusLinesOf(id), Contains("connection lost"));

    // Every line whole, and the rows those the page got, up to the last one that came.
    const auto lines = ostrelle_test::readLines(file.string());
    ASSERT_GT(lines.size(), 2u);
    const auto columns = std::count(lines[0].begin(), lines[0].end(), ',');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), columns) << "line " << i + 1 << ": " << lines[i];
    }
    EXPECT_EQ(ostrelle_test::readFile(file.string()).back(), '\n') << "the last line is cut";
    const auto recording = readRecording(folder);
    ASSERT_TRUE(recording);
    const std::vector<std::string> page = pageRows(id);
    EXPECT_TRUE(rowsAreARunOfThePage(recording->rows, page));
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(recording->rows.back(), page.back()) << "rows that came before the link went are missing";
}

struct LostLinkCase {
    const char* name;
    Family family;
    std::vector<sim::CommandChannel> dropped;
};
void PrintTo(const LostLinkCase& c, std::ostream* out) { *out << c.name; }

class LinkLostWhileRecording : public DeviceApiLifecycle, public ::testing::WithParamInterface<LostLinkCase> {};

TEST_P(LinkLostWhileRecording, EndsTheConnectionAndClosesTheRecordingAtOnce) {
    const LostLinkCase& c = GetParam();
    const std::string id = c.family.id;
    attach(id, optionsFor(c.family.protocol));
    const fs::path folder = recordings_.path() / c.name;
    ASSERT_TRUE(device_api_start_recording(api_, id.c_str(), folder.c_str(), "lost"));
    ASSERT_TRUE(waitForPageData(id));
    ASSERT_TRUE(waitForPageData(id));
    for (const auto link : c.dropped) ASSERT_TRUE(headsetOf(id).dropLink(link)) << sim::channelName(link);

    expectTheConnectionEndedAndTheFileClosed(id, folder);
    EXPECT_TRUE(log_.contains("The link was lost; ending the connection"));
    EXPECT_FALSE(device_api_stop_recording(api_, id.c_str())) << "the recording did not end with the link";
    requireDetached(api_, id);
    EXPECT_EQ(statusOf(id), "disconnected");
    expectChannelsClosed(id);
    expectANewAttachWorks(id, c.family.protocol, c.name);
}

// An orderly detach shuts its own sockets down: that is not a lost link.
TEST_F(DeviceApiLifecycle, AnOrderlyDetachIsNotALostLink) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.protocol);
        attach(family.id, optionsFor(family.protocol));
        ASSERT_TRUE(device_api_start_recording(api_, family.id, recordings_.path().c_str(), family.protocol));
        ASSERT_TRUE(waitForPageData(family.id));
        RecordedCallbacks::instance().clear();
        log_.clear();  // the capture is the process's: lines of earlier tests must not count here
        requireDetached(api_, family.id);
        EXPECT_THAT(statusLinesOf(family.id), ::testing::Not(Contains("connection lost")));
        EXPECT_THAT(notifications(), ::testing::Not(HasSubstr("Unexpected error")));
        EXPECT_FALSE(log_.contains("The link was lost; ending the connection"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachChannel, LinkLostWhileRecording,
    ::testing::Values(LostLinkCase{"MainModelDataChannel", kFamilies[0], {sim::CommandChannel::DataChannel}},
                      LostLinkCase{"MainModelCommandChannel", kFamilies[0], {sim::CommandChannel::Framed}},
                      LostLinkCase{"MainModelBothChannels",
                                   kFamilies[0],
                                   {sim::CommandChannel::Framed, sim::CommandChannel::DataChannel}},
                      LostLinkCase{"PavikDataChannel", kFamilies[1], {sim::CommandChannel::DataChannel}},
                      LostLinkCase{"DrusselDataChannel", kFamilies[2], {sim::CommandChannel::DataChannel}}),
    [](const ::testing::TestParamInfo<LostLinkCase>& lost) { return std::string(lost.param.name); });

// ---------------------------------------------------------------------------------------------------
// The simulator process killed while a headset of it records.

constexpr const char* kOutOfProcessHeadset = "02:0E:57:00:00:31";

// ostrelle-headset-sim serving one main model in a folder, started and ended as a process.
class SimulatorProcess {
public:
    SimulatorProcess(const fs::path& config, const fs::path& folder) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        const std::string executable = OSTRELLE_HEADSET_SIM_PATH;
        const std::string configText = config.string();
        const std::string folderText = folder.string();
        std::vector<char*> argv{const_cast<char*>(executable.c_str()), const_cast<char*>("--config"),
                                const_cast<char*>(configText.c_str()), const_cast<char*>("--socket-dir"),
                                const_cast<char*>(folderText.c_str()), nullptr};
        const int spawned = ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (spawned != 0) {
            ::close(output[0]);
            throw std::runtime_error("cannot start " + executable);
        }
        // Serving once it has printed its folder and its headset.
        std::string printed;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::count(printed.begin(), printed.end(), '\n') < 2 && std::chrono::steady_clock::now() < deadline) {
            pollfd readable{output[0], POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0) continue;
            char buffer[512];
            const ssize_t got = ::read(output[0], buffer, sizeof buffer);
            if (got <= 0) break;
            printed.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(output[0]);
        if (printed.find(kOutOfProcessHeadset) == std::string::npos) {
            end(SIGKILL);
            throw std::runtime_error("the simulator did not start: " + printed);
        }
    }
    ~SimulatorProcess() { end(SIGTERM); }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    void end(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

TEST_F(DeviceApiLifecycle, TheSimulatorKilledWhileRecordingEndsTheConnectionAndClosesTheRecording) {
    ostrelle_test::TempDir outside;
    const fs::path folder = outside.path() / "sockets";
    fs::create_directory(folder);
    const fs::path config = outside.path() / "headsets.json";
    std::ofstream(config) << R"({"headsets": [{"family": "strova", "address": ")" << kOutOfProcessHeadset
                          << R"(", "name": "Strova Tessel"}]})";
    auto simulatorProcess = std::make_unique<SimulatorProcess>(config, folder);
    ::setenv("OSTRELLE_SIM_DIR", folder.c_str(), 1);
    platform::setBluetoothPlatform(platform::makeBluetoothPlatformFromEnvironment(scenario::quickTimings()));
    ::unsetenv("OSTRELLE_SIM_DIR");

    const std::string id = kOutOfProcessHeadset;
    attach(id, optionsFor("ProtocolStrova"));
    const fs::path recording = recordings_.path() / "killed";
    ASSERT_TRUE(device_api_start_recording(api_, id.c_str(), recording.c_str(), "killed"));
    ASSERT_TRUE(waitForPageData(id));
    ASSERT_TRUE(waitForPageData(id));
    simulatorProcess->end(SIGKILL);

    expectTheConnectionEndedAndTheFileClosed(id, recording);
    requireDetached(api_, id);
    EXPECT_EQ(ConnectionTable::instance().find(id), nullptr);

    // The headset back (the simulator started again): a new attach streams.
    simulatorProcess = std::make_unique<SimulatorProcess>(config, folder);
    attach(id, optionsFor("ProtocolStrova"));
    requireDetached(api_, id);
}

}  // namespace
}  // namespace ostrelle
