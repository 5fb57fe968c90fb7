// Start-up of the real application on a private Xvfb, fresh folders every run: the time from process
// start to the page's first painted frame with content, and the resident memory once start-up has
// settled, of ostrelle alone and with WebKit's processes below it. We aim for a first frame within
// 1 s and under 150 MB; the figures are reported, never judged here.
//
// Each repetition is one start. Its time is the app's own figure (OSTRELLE_REPORT_FIRST_FRAME,
// counted from the process's start time, which the kernel keeps to 10 ms); the counters add the wall
// time from spawn to that line and the memory read 500 ms after it, in MiB. Summed RSS counts the
// libraries the processes share once per process; PSS splits them. The CPU column is the
// benchmark's own and means nothing here.
//
// Fresh folders make every start a first start: under Xvfb, Mesa's software GL compiles WebKit's
// shaders into an empty cache. Set MESA_SHADER_CACHE_DIR to a folder of your own to measure starts
// with a warm cache (the first one fills it).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "process_tree.hpp"
#include "xvfb_display.hpp"

extern char** environ;

namespace {

using ostrelle::bench::ChildProcess;
using Clock = ChildProcess::Clock;
using namespace std::chrono_literals;

constexpr auto kFirstFrameTimeout = 60s;
constexpr auto kSettle = 500ms;
constexpr auto kGrace = 5s;
constexpr std::string_view kFirstFrameLine = "ostrelle: first frame ";

struct StartupFigures {
    double appMs = 0;
    double wallMs = 0;
    double appResidentMiB = 0;
    double treeResidentMiB = 0;
    double treeProportionalMiB = 0;
    int webKitProcesses = 0;
};

// A fresh folder for one start, removed with the object.
class RunFolder {
public:
    RunFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrelle-startup-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~RunFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    std::string sub(const char* name) const {
        const std::filesystem::path folder = path_ / name;
        std::filesystem::create_directories(folder);
        return folder.string();
    }

private:
    std::filesystem::path path_;
};

// This process's environment with the app's folders in `run`, simulated headsets, the display and
// the first-frame report; a running simulator's folder and a Wayland display are left out. LSL stays
// on this machine (the tests' configuration) unless the caller chose a configuration.
std::vector<std::string> appEnvironment(const RunFolder& run, const std::string& display) {
    const char* lslConfig = std::getenv("LSLAPICFG");
    const std::vector<std::pair<std::string, std::string>> ours{
        {"DISPLAY", display},
        {"GDK_BACKEND", "x11"},
        {"HOME", run.sub("home")},
        {"XDG_DATA_HOME", run.sub("data")},
        {"XDG_STATE_HOME", run.sub("state")},
        {"XDG_CACHE_HOME", run.sub("cache")},
        {"XDG_CONFIG_HOME", run.sub("config")},
        {"OSTRELLE_BLUETOOTH", "sim"},
        {"LSLAPICFG", lslConfig != nullptr ? lslConfig : OSTRELLE_LSL_CONFIG},
        {"OSTRELLE_REPORT_FIRST_FRAME", "1"},
    };
    const std::vector<std::string_view> dropped{"OSTRELLE_SIM_DIR", "WAYLAND_DISPLAY"};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = std::find(dropped.begin(), dropped.end(), name) != dropped.end();
        for (const auto& [ourName, value] : ours) replaced = replaced || name == ourName;
        if (!replaced) environment.emplace_back(text);
    }
    for (const auto& [name, value] : ours) environment.push_back(name + "=" + value);
    return environment;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// Ends the app, then reaps the processes it had started: we are their subreaper, so once the app is
// gone they are our children. WebKit's end when their link to the app closes; any still there after
// the grace period are killed. Returns how the app ended.
std::string endAppAndItsProcesses(ChildProcess& app) {
    const std::vector<pid_t> below = ostrelle::bench::descendantsOf(app.pid());
    std::string ended = app.end(kGrace);
    const auto deadline = Clock::now() + kGrace;
    for (const pid_t pid : below) {
        // Not before every thread has ended: /proc shows a leader whose threads still run as a zombie.
        bool reaped = false;
        while (!reaped && Clock::now() < deadline) {
            const pid_t result = waitpid(pid, nullptr, WNOHANG);
            reaped = result == pid || result < 0;
            if (!reaped) std::this_thread::sleep_for(10ms);
        }
        if (!reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    return ended;
}

// One start of the app on `display`, up to its first frame and 500 ms more. Throws with the app's
// last output when it ends or stays silent before the first frame.
StartupFigures startOnce(const std::string& display) {
    RunFolder run;
    const std::vector<std::string> environment = appEnvironment(run, display);
    const auto spawned = Clock::now();
    ChildProcess app({OSTRELLE_APP}, environment, ChildProcess::Captured::standardError);
    StartupFigures figures;
    for (;;) {
        const std::optional<std::string> line = app.readLine(spawned + kFirstFrameTimeout);
        if (!line) {
            const bool ended = app.outputEnded();
            const std::string status = endAppAndItsProcesses(app);
            throw std::runtime_error((ended ? "ostrelle ended (" + status + ") before its first frame"
                                            : std::string("no first-frame line from ostrelle within 60 s")) +
                                     "; its last output:\n" + app.transcript());
        }
        if (line->starts_with(kFirstFrameLine)) {
            figures.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
            figures.appMs = std::strtod(line->c_str() + kFirstFrameLine.size(), nullptr);
            break;
        }
    }
    app.drainUntil(Clock::now() + kSettle);
    long appKiB = ostrelle::bench::residentKiB(app.pid()).value_or(0);
    long treeKiB = appKiB;
    long treePssKiB = ostrelle::bench::proportionalKiB(app.pid()).value_or(0);
    const std::vector<pid_t> below = ostrelle::bench::descendantsOf(app.pid());
    for (const pid_t pid : below) {
        treeKiB += ostrelle::bench::residentKiB(pid).value_or(0);
        treePssKiB += ostrelle::bench::proportionalKiB(pid).value_or(0);
    }
    figures.appResidentMiB = mib(appKiB);
    figures.treeResidentMiB = mib(treeKiB);
    figures.treeProportionalMiB = mib(treePssKiB);
    figures.webKitProcesses = static_cast<int>(below.size());
    endAppAndItsProcesses(app);
    return figures;
}

// One server for every repetition.
const ostrelle::bench::XvfbDisplay& sharedDisplay() {
    static const ostrelle::bench::XvfbDisplay kDisplay(OSTRELLE_XVFB);
    return kDisplay;
}

void firstFrameAndMemory(benchmark::State& state) {
    if (std::string_view(OSTRELLE_XVFB).empty()) {
        state.SkipWithError("Xvfb was not found when the build was configured: install xvfb and configure again");
        return;
    }
    if (access(OSTRELLE_APP, X_OK) != 0) {
        state.SkipWithError("no executable at " OSTRELLE_APP ": build the ostrelle target");
        return;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    StartupFigures sum;
    for (auto _ : state) {
        try {
            const StartupFigures figures = startOnce(sharedDisplay().name());
            state.SetIterationTime(figures.appMs / 1e3);
            sum.wallMs += figures.wallMs;
            sum.appResidentMiB += figures.appResidentMiB;
            sum.treeResidentMiB += figures.treeResidentMiB;
            sum.treeProportionalMiB += figures.treeProportionalMiB;
            sum.webKitProcesses += figures.webKitProcesses;
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    using benchmark::Counter;
    state.counters["wall_ms"] = Counter(sum.wallMs, Counter::kAvgIterations);
    state.counters["rss_app_MiB"] = Counter(sum.appResidentMiB, Counter::kAvgIterations);
    state.counters["rss_with_webkit_MiB"] = Counter(sum.treeResidentMiB, Counter::kAvgIterations);
    state.counters["pss_with_webkit_MiB"] = Counter(sum.treeProportionalMiB, Counter::kAvgIterations);
    state.counters["webkit_processes"] = Counter(sum.webKitProcesses, Counter::kAvgIterations);
}
BENCHMARK(firstFrameAndMemory)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
