// One simulated main model through the whole SDK for a simulated minute: attached through the flat
// interface over RFCOMM with its LSL outlet on, recording, so every frame crosses the transport (the
// RFCOMM reader and the connection thread's framing and decoding) and the four sinks (LSL, page
// batches, packet loss, the CSV file and its writer).
//
// The simulator runs in this process on a hand-driven clock, so the minute's 30 000 frames come as
// fast as the SDK takes them. Its threads, and the benchmark's own, are left out of the figures: the
// CPU time counted is that of every other thread, read per thread from the scheduler, so it is what
// the SDK spends. The counters give the CPU per packet in total and per thread, and the process's
// peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "device_api.h"
#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/wait_until.hpp"
#include "platform/bluetooth_platform.hpp"
#include "platform/sim_bluetooth_platform.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kDeviceId = "02:0E:57:00:00:31";
constexpr std::uint64_t kAddress = 0x020E57000031;
constexpr auto kSimulatedRun = 60s;

// Time each live thread of this process has run, by thread name, in nanoseconds.
std::map<pid_t, std::pair<std::string, std::uint64_t>> threadTimes() {
    std::map<pid_t, std::pair<std::string, std::uint64_t>> times;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        std::uint64_t ran = 0;
        std::ifstream(task.path() / "comm") >> name;
        std::ifstream(task.path() / "schedstat") >> ran;
        times[static_cast<pid_t>(std::stol(task.path().filename().string()))] = {name, ran};
    }
    return times;
}

// A field of /proc/self/status in kilobytes (VmHWM, VmRSS).
double statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    }
    return 0;
}

std::size_t lineCount(const fs::path& file) {
    std::ifstream in(file);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

using ostrelle_test::waitUntil;

std::string statusOf(DeviceApiHandle api) {
    char* text = nullptr;
    std::int32_t length = 0;
    if (!device_api_get_devices(api, &text, &length)) return {};
    const std::string list(text, static_cast<std::size_t>(length));
    std::free(text);
    const auto entry = list.find(kDeviceId);
    const auto status = list.find("\"status\":\"", entry);
    if (entry == std::string::npos || status == std::string::npos) return {};
    const auto from = status + 10;
    return list.substr(from, list.find('"', from) - from);
}

// The attached, recording headset on a hand-driven clock.
class RecordedMinute {
public:
    RecordedMinute() : folder_(fs::temp_directory_path() / ("ostrelle-whole-sdk-" + std::to_string(::getpid()))) {
        fs::create_directories(folder_ / "sockets");
        fs::create_directories(folder_ / "recordings");
        ostrelle::sim::HeadsetConfig headset;
        headset.address = kAddress;
        headset.name = "Strova bench";
        simulator_ = std::make_unique<ostrelle::sim::Simulator>(ostrelle::sim::SimulatorConfig{{headset}},
                                                                (folder_ / "sockets").string(), clock_);
        simulator_->start();
        ostrelle::platform::PlatformTimings timings;
        timings.streamingPollPause = 5ms;
        timings.startCommandPause = 5ms;
        ostrelle::platform::setBluetoothPlatform(
            std::make_shared<ostrelle::platform::SimBluetoothPlatform>((folder_ / "sockets").string(), timings));
        api_ = device_api_get_instance();
    }
    ~RecordedMinute() {
        device_api_destroy();
        ostrelle::platform::setBluetoothPlatform(nullptr);
        simulator_.reset();
        fs::remove_all(folder_);
    }

    // Attaches and starts recording; the clock moves only as far as the attach needs.
    std::string attachAndRecord() {
        if (!device_api_connect(api_, kDeviceId,
                                R"({"protocol":"ProtocolStrova","enableLsl":true,"lslStreamName":"whole-sdk-bench"})"))
            return "device_api_connect refused";
        const bool connected = waitUntil(
            [&] {
                clock_->advance(2ms);
                return statusOf(api_) == "connected";
            },
            30s);
        if (!connected) return "the headset did not become connected";
        std::this_thread::sleep_for(200ms);  // frames of the attach are taken before the recording starts
        if (!device_api_start_recording(api_, kDeviceId, (folder_ / "recordings").c_str(), "bench"))
            return "device_api_start_recording refused";
        return {};
    }

    // Moves the clock through the simulated run and waits until the recording holds its frames;
    // returns the number of frames sent meanwhile, 0 when they were not all recorded.
    std::uint64_t streamTheRun() {
        ostrelle::sim::Headset& headset = simulator_->headset(kAddress);
        const std::uint64_t before = headset.framesProduced();
        for (auto step = 0ms; step < kSimulatedRun; step += 20ms) clock_->advance(20ms);
        const auto framesOfTheRun = static_cast<std::uint64_t>(headset.rawRateHz()) * kSimulatedRun.count();
        if (!waitUntil([&] { return headset.framesProduced() - before >= framesOfTheRun; }, 120s)) return 0;
        const std::uint64_t sent = headset.framesProduced() - before;
        return waitUntil([&] { return rowsSoFar() >= sent; }, 120s, 20ms) ? sent : 0;
    }

    std::size_t stopAndDetach() {
        device_api_stop_recording(api_, kDeviceId);
        device_api_disconnect(api_, kDeviceId);
        return rowsSoFar();
    }

private:
    // Rows in the recording file so far (its header left out); the writer adds rows every 100 ms.
    std::size_t rowsSoFar() {
        for (const auto& entry : fs::directory_iterator(folder_ / "recordings")) {
            const std::size_t lines = lineCount(entry.path());
            return lines > 0 ? lines - 1 : 0;
        }
        return 0;
    }

    fs::path folder_;
    std::shared_ptr<ostrelle::sim::ManualClock> clock_ = std::make_shared<ostrelle::sim::ManualClock>();
    std::unique_ptr<ostrelle::sim::Simulator> simulator_;
    DeviceApiHandle api_ = nullptr;
};

bool leftOut(const std::string& threadName, pid_t tid) {
    return threadName.rfind("sim-", 0) == 0 || tid == static_cast<pid_t>(::syscall(SYS_gettid));
}

void BM_WholeSdkMainModelMinute(benchmark::State& state) {
    std::map<std::string, double> perThread;  // nanoseconds over every iteration
    double packets = 0;
    for (auto _ : state) {
        RecordedMinute minute;
        if (const std::string failed = minute.attachAndRecord(); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        const auto before = threadTimes();
        const auto wallStart = std::chrono::steady_clock::now();
        const std::uint64_t sent = minute.streamTheRun();
        const auto after = threadTimes();
        if (sent == 0) {
            state.SkipWithError("the recording did not take every frame sent");
            return;
        }
        double spent = 0;
        for (const auto& [tid, named] : after) {
            if (leftOut(named.first, tid)) continue;
            const auto earlier = before.find(tid);
            const double ran =
                static_cast<double>(named.second - (earlier == before.end() ? 0 : earlier->second.second));
            perThread[named.first] += ran;
            spent += ran;
        }
        packets += static_cast<double>(sent);
        state.SetIterationTime(spent / 1e9);
        state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        if (minute.stopAndDetach() < sent) state.SkipWithError("rows went missing at the stop");
    }
    double total = 0;
    for (const auto& [name, ns] : perThread) {
        state.counters["us_per_packet_" + name] = ns / 1e3 / packets;
        total += ns;
    }
    state.counters["us_per_packet"] = total / 1e3 / packets;
    state.counters["packets"] = packets;
    state.counters["peak_rss_MB"] = statusKilobytes("VmHWM") / 1024;
    state.SetItemsProcessed(static_cast<std::int64_t>(packets));
}

BENCHMARK(BM_WholeSdkMainModelMinute)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
