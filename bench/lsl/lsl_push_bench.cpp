// Cost of one push with 0, 1 and 3 consumers, how long single pushes take (and the page faults they
// take) while a consumer stops reading and then catches up, how often the senders of three consumers
// wake up, and push-to-receive latency on loopback.
//
// Busy machine: with OSTRELLE_BENCH_BUSY=1 in the environment, the benchmark forks one spinning
// child process per online processor before it starts and kills them when it ends, so every figure
// is taken under CPU contention. For example:
//   OSTRELLE_BENCH_BUSY=1 build/bench/lsl/lsl_push_bench --benchmark_filter=ThreeConsumers
//
// Wake-ups are counted from outside the outlet: the sum of voluntary_ctxt_switches of the outlet's
// connection threads ("lsl-consumer" in /proc/self/task/*/comm) over the measured stretch. A sender
// switches voluntarily when it goes to sleep for want of samples (or blocks in send), so each
// switch is one wake-up.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api_config.hpp"
#include "consumer/test_consumer.hpp"
#include "lsl_c.h"
#include "outlet.hpp"
#include "stream_info.hpp"

namespace {

using ostrelle_test::lsl::FeedConsumer;
using ostrelle_test::lsl::inletFeedRequest;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 500.0;
constexpr std::int64_t kConsumerBuffer = 180000;  // 360 s at 500 Hz, as an inlet asks

const bool kConfigured = [] { return setenv("LSLAPICFG", OSTRELLE_LSL_CONFIG, 0) == 0; }();

// One spinning child process per processor while the benchmark runs, when OSTRELLE_BENCH_BUSY=1.
// Forked during static initialisation, before the process has other threads.
class BusyMachine {
public:
    BusyMachine() {
        const char* busy = std::getenv("OSTRELLE_BENCH_BUSY");
        if (!busy || std::string(busy) != "1") return;
        const long processors = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < processors; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the benchmark
                for (;;) asm volatile("" ::: "memory");
            }
            if (child > 0) children_.push_back(child);
        }
        std::fprintf(stderr, "busy machine: %zu spinning processes\n", children_.size());
    }
    ~BusyMachine() {
        for (const pid_t child : children_) ::kill(child, SIGKILL);
        for (const pid_t child : children_) ::waitpid(child, nullptr, 0);
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;
    bool busy() const { return !children_.empty(); }

private:
    std::vector<pid_t> children_;
};
const BusyMachine kBusyMachine;

// Sum of voluntary context switches of this process's threads called threadName.
std::uint64_t voluntarySwitches(const std::string& threadName) {
    std::uint64_t total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != threadName) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            constexpr std::string_view kKey = "voluntary_ctxt_switches:";
            if (line.rfind(kKey, 0) == 0) total += std::stoull(line.substr(kKey.size()));
        }
    }
    return total;
}
std::uint64_t senderSwitches() { return voluntarySwitches("lsl-consumer"); }

std::uint64_t threadPageFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<std::uint64_t>(usage.ru_minflt + usage.ru_majflt);
}

struct BenchOutlet {
    std::unique_ptr<ostrelle::lsl::Outlet> outlet;
    std::string uid;
    std::uint16_t dataPort;
    std::int32_t channels;

    explicit BenchOutlet(std::int32_t channelCount) : channels(channelCount) {
        const auto& config = ostrelle::lsl::processApiConfig();
        const ostrelle::lsl::StreamIdentity identity{"BenchStream", "EEG",       channelCount,
                                                     kRate,         cft_float32, "bench-source"};
        const ostrelle::lsl::StreamInfo description(identity, config.sessionId, "");
        outlet = std::make_unique<ostrelle::lsl::Outlet>(
            description, ostrelle::lsl::bufferedSamples(360, transp_default, kRate), config);
        uid = outlet->info().field("uid");
        dataPort = static_cast<std::uint16_t>(std::stoul(outlet->info().field("v4data_port")));
    }
    void push(const float* values, double timestamp) { outlet->push(values, timestamp); }
};

std::unique_ptr<FeedConsumer> connectConsumer(const BenchOutlet& outlet, int receiveBufferBytes = 0) {
    auto consumer = std::make_unique<FeedConsumer>(outlet.dataPort, inletFeedRequest(outlet.uid, kConsumerBuffer),
                                                   static_cast<std::size_t>(outlet.channels), receiveBufferBytes);
    if (!consumer->readResponse() || !consumer->nextSample() || !consumer->nextSample())
        throw std::runtime_error("no feed");
    return consumer;
}

// Reads the consumer's samples until the feed ends, after an optional pause, counting them.
std::thread startReader(FeedConsumer& consumer, std::atomic<std::uint64_t>* received = nullptr,
                        std::chrono::milliseconds pause = {}) {
    return std::thread([&consumer, received, pause] {
        std::this_thread::sleep_for(pause);
        while (consumer.nextSample()) {
            if (received) received->fetch_add(1, std::memory_order_relaxed);
        }
    });
}

// Durations of single pushes, at 1 ns resolution up to a ceiling, with the longest kept exactly.
class PushTimes {
public:
    void add(Clock::duration took) {
        const auto ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
        ++counts_[std::min<std::uint64_t>(ns, kCeilingNs)];
        longest_ = std::max(longest_, ns);
        sum_ += ns;
        ++total_;
    }
    double percentileNs(double fraction) const {
        const auto wanted = static_cast<std::uint64_t>(fraction * static_cast<double>(total_));
        std::uint64_t seen = 0;
        for (std::size_t ns = 0; ns < counts_.size(); ++ns) {
            seen += counts_[ns];
            if (seen > wanted) return static_cast<double>(ns);
        }
        return static_cast<double>(kCeilingNs);
    }
    double longestNs() const { return static_cast<double>(longest_); }
    double meanNs() const { return total_ ? static_cast<double>(sum_) / static_cast<double>(total_) : 0.0; }
    double count() const { return static_cast<double>(total_); }

private:
    static constexpr std::uint64_t kCeilingNs = 1'000'000;
    std::vector<std::uint64_t> counts_ = std::vector<std::uint64_t>(kCeilingNs + 1, 0);
    std::uint64_t longest_ = 0;
    std::uint64_t sum_ = 0;
    std::uint64_t total_ = 0;
};

// Sleeps until the next tick of a fixed rate; a rate of 0 does not wait.
class Pacer {
public:
    explicit Pacer(std::int64_t rate)
        : interval_(rate > 0 ? std::chrono::nanoseconds(1'000'000'000 / rate) : std::chrono::nanoseconds(0)),
          next_(Clock::now()) {}
    void wait() {
        if (interval_.count() == 0) return;
        next_ += interval_;
        if (next_ > Clock::now()) std::this_thread::sleep_until(next_);
    }

private:
    std::chrono::nanoseconds interval_;
    Clock::time_point next_;
};

void reportBusy(benchmark::State& state) { state.counters["busy"] = kBusyMachine.busy() ? 1 : 0; }

// Arguments: consumers, channels. As fast as the outlet takes pushes.
void BM_PushSample(benchmark::State& state) {
    auto outlet = std::make_unique<BenchOutlet>(static_cast<std::int32_t>(state.range(1)));
    std::vector<std::unique_ptr<FeedConsumer>> consumers;
    std::vector<std::thread> readers;
    for (int i = 0; i < state.range(0); ++i) consumers.push_back(connectConsumer(*outlet));
    for (auto& consumer : consumers) readers.push_back(startReader(*consumer));
    std::vector<float> values(static_cast<std::size_t>(outlet->channels), 1.0F);
    const std::uint64_t switchesBefore = senderSwitches();
    const auto start = Clock::now();
    for (auto _ : state) outlet->push(values.data(), lsl_local_clock());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["wakeups_per_s"] = static_cast<double>(senderSwitches() - switchesBefore) / seconds;
    state.counters["blocks_made_in_push"] = static_cast<double>(outlet->outlet->blocksMadeInPush());
    outlet.reset();  // closes the feeds, which ends the readers
    for (auto& reader : readers) reader.join();
    state.SetItemsProcessed(state.iterations());
    reportBusy(state);
}
BENCHMARK(BM_PushSample)->ArgsProduct({{0, 1, 3}, {12, 24}})->ArgNames({"consumers", "channels"})->UseRealTime();

// Three reading consumers, pushes at a fixed rate for 3 s (0: as fast as possible). Reports the
// single push times, the senders' wake-ups per second and the share of the pushed samples that
// reached the consumers (1 unless a starved sender's queue overflowed).
// Arguments: pushes per second, channels.
void BM_PushToThreeConsumers(benchmark::State& state) {
    constexpr auto kDuration = std::chrono::seconds(3);
    constexpr int kConsumers = 3;
    for (auto _ : state) {
        auto outlet = std::make_unique<BenchOutlet>(static_cast<std::int32_t>(state.range(1)));
        std::vector<std::unique_ptr<FeedConsumer>> consumers;
        std::vector<std::thread> readers;
        std::atomic<std::uint64_t> received{0};
        for (int i = 0; i < kConsumers; ++i) consumers.push_back(connectConsumer(*outlet));
        for (auto& consumer : consumers) readers.push_back(startReader(*consumer, &received));
        std::vector<float> values(static_cast<std::size_t>(outlet->channels), 1.0F);
        PushTimes times;
        const std::uint64_t switchesBefore = senderSwitches();
        const auto start = Clock::now();
        Pacer pacer(state.range(0));
        for (auto now = start; now < start + kDuration; now = Clock::now()) {
            pacer.wait();
            const auto before = Clock::now();
            outlet->push(values.data(), 1.0);
            times.add(Clock::now() - before);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::uint64_t switches = senderSwitches() - switchesBefore;
        state.counters["blocks_made_in_push"] = static_cast<double>(outlet->outlet->blocksMadeInPush());
        // The samples still queued arrive before the outlet goes (its queues close without
        // draining). Fewer than pushed arrive only when a queue overflowed and dropped its oldest.
        const auto expected = static_cast<std::uint64_t>(times.count()) * kConsumers;
        std::uint64_t seen = 0;
        for (auto lastProgress = Clock::now(); received.load() < expected;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (received.load() != seen) {
                seen = received.load();
                lastProgress = Clock::now();
            } else if (Clock::now() - lastProgress > std::chrono::milliseconds(500)) {
                break;
            }
        }
        const double delivered = static_cast<double>(received.load()) / static_cast<double>(expected);
        outlet.reset();
        for (auto& reader : readers) reader.join();
        state.counters["pushes"] = times.count();
        state.counters["mean_ns"] = times.meanNs();
        state.counters["p50_ns"] = times.percentileNs(0.50);
        state.counters["p99_ns"] = times.percentileNs(0.99);
        state.counters["max_ns"] = times.longestNs();
        state.counters["wakeups_per_s"] = static_cast<double>(switches) / seconds;
        state.counters["delivered"] = delivered;
        reportBusy(state);
    }
}
BENCHMARK(BM_PushToThreeConsumers)
    ->ArgsProduct({{10000, 0}, {12}})
    ->ArgNames({"rate", "channels"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One consumer stops reading for 4 s while pushes go on, then reads everything it missed; pushes
// continue 2 s more. Its small receive buffer soon stalls the outlet's sender, so the consumer's
// queue grows while it is stopped. Reports percentiles and the longest of the single push times,
// and the page faults the pushing thread took inside pushes (getrusage(RUSAGE_THREAD) around each
// push, summed) with the number of pushes that took any, and the blocks pushes had to make
// themselves because the outlet's preparing thread was behind.
// Arguments: pushes per second (0: as fast as possible), channels.
void BM_PushWhileAConsumerCatchesUp(benchmark::State& state) {
    constexpr auto kPause = std::chrono::seconds(4);
    constexpr auto kAfterPause = std::chrono::seconds(2);
    constexpr int kSmallReceiveBuffer = 4096;
    for (auto _ : state) {
        auto outlet = std::make_unique<BenchOutlet>(static_cast<std::int32_t>(state.range(1)));
        auto consumer = connectConsumer(*outlet, kSmallReceiveBuffer);
        std::thread reader =
            startReader(*consumer, nullptr, std::chrono::duration_cast<std::chrono::milliseconds>(kPause));
        std::vector<float> values(static_cast<std::size_t>(outlet->channels), 1.0F);
        PushTimes times;
        std::uint64_t faults = 0;
        std::uint64_t pushesWithFaults = 0;
        const auto start = Clock::now();
        Pacer pacer(state.range(0));
        for (auto now = start; now < start + kPause + kAfterPause; now = Clock::now()) {
            pacer.wait();
            const std::uint64_t faultsBefore = threadPageFaults();
            const auto before = Clock::now();
            outlet->push(values.data(), 1.0);
            const auto took = Clock::now() - before;
            const std::uint64_t taken = threadPageFaults() - faultsBefore;
            times.add(took);
            faults += taken;
            pushesWithFaults += taken > 0 ? 1 : 0;
        }
        const auto blocksMadeInPush = static_cast<double>(outlet->outlet->blocksMadeInPush());
        outlet.reset();
        reader.join();
        state.counters["blocks_made_in_push"] = blocksMadeInPush;
        state.counters["pushes"] = times.count();
        state.counters["p50_ns"] = times.percentileNs(0.50);
        state.counters["p99_ns"] = times.percentileNs(0.99);
        state.counters["p99.9_ns"] = times.percentileNs(0.999);
        state.counters["max_ns"] = times.longestNs();
        state.counters["faults_in_pushes"] = static_cast<double>(faults);
        state.counters["pushes_with_faults"] = static_cast<double>(pushesWithFaults);
        reportBusy(state);
    }
}
BENCHMARK(BM_PushWhileAConsumerCatchesUp)
    ->ArgsProduct({{10000, 0}, {12, 24}})
    ->ArgNames({"rate", "channels"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PushToReceiveLatency(benchmark::State& state) {
    BenchOutlet outlet(12);
    auto consumer = connectConsumer(outlet);
    std::vector<float> values(static_cast<std::size_t>(outlet.channels), 1.0F);
    std::vector<double> latencies;
    for (auto _ : state) {
        outlet.push(values.data(), lsl_local_clock());
        const auto sample = consumer->nextSample();
        if (!sample) {
            state.SkipWithError("feed ended");
            break;
        }
        latencies.push_back(lsl_local_clock() - sample->timestamp);
    }
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] * 1e6;
    state.counters["max_us"] = latencies.back() * 1e6;
    reportBusy(state);
}
BENCHMARK(BM_PushToReceiveLatency)->UseRealTime();

}  // namespace
