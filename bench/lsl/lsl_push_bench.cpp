// Cost of one push with 0, 1 and 3 consumers, how long single pushes take while a paused consumer
// catches up, and push-to-receive latency on loopback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "consumer/test_consumer.hpp"
#include "lsl_c.h"

namespace {

using ostrelle_test::lsl::FeedConsumer;
using ostrelle_test::lsl::inletFeedRequest;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 500.0;
constexpr std::int64_t kConsumerBuffer = 180000;  // 360 s at 500 Hz, as an inlet asks

const bool kConfigured = [] { return setenv("LSLAPICFG", OSTRELLE_LSL_CONFIG, 0) == 0; }();

struct BenchOutlet {
    lsl_outlet outlet;
    std::string uid;
    std::uint16_t dataPort;
    std::int32_t channels;

    explicit BenchOutlet(std::int32_t channelCount) : channels(channelCount) {
        lsl_streaminfo info =
            lsl_create_streaminfo("BenchStream", "EEG", channelCount, kRate, cft_float32, "bench-source");
        outlet = lsl_create_outlet_ex(info, 0, 360, transp_default);
        lsl_destroy_streaminfo(info);
        if (!outlet) throw std::runtime_error(lsl_last_error());
        const auto endpoint = ostrelle_test::lsl::endpointOf(outlet);
        uid = endpoint.uid;
        dataPort = endpoint.dataPort;
    }
    ~BenchOutlet() { lsl_destroy_outlet(outlet); }
};

std::unique_ptr<FeedConsumer> connectConsumer(const BenchOutlet& outlet) {
    auto consumer = std::make_unique<FeedConsumer>(outlet.dataPort, inletFeedRequest(outlet.uid, kConsumerBuffer),
                                                   static_cast<std::size_t>(outlet.channels));
    if (!consumer->readResponse() || !consumer->nextSample() || !consumer->nextSample())
        throw std::runtime_error("no feed");
    return consumer;
}

// Reads the consumer's samples until the feed ends, after an optional pause.
std::thread startReader(FeedConsumer& consumer, std::chrono::milliseconds pause = {}) {
    return std::thread([&consumer, pause] {
        std::this_thread::sleep_for(pause);
        while (consumer.nextSample()) {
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
    double count() const { return static_cast<double>(total_); }

private:
    static constexpr std::uint64_t kCeilingNs = 1'000'000;
    std::vector<std::uint64_t> counts_ = std::vector<std::uint64_t>(kCeilingNs + 1, 0);
    std::uint64_t longest_ = 0;
    std::uint64_t total_ = 0;
};

// Arguments: consumers, channels.
void BM_PushSample(benchmark::State& state) {
    auto outlet = std::make_unique<BenchOutlet>(static_cast<std::int32_t>(state.range(1)));
    std::vector<std::unique_ptr<FeedConsumer>> consumers;
    std::vector<std::thread> readers;
    for (int i = 0; i < state.range(0); ++i) consumers.push_back(connectConsumer(*outlet));
    for (auto& consumer : consumers) readers.push_back(startReader(*consumer));
    std::vector<float> values(static_cast<std::size_t>(outlet->channels), 1.0F);
    for (auto _ : state) {
        benchmark::DoNotOptimize(lsl_push_sample_ftp(outlet->outlet, values.data(), lsl_local_clock(), 1));
    }
    outlet.reset();  // closes the feeds, which ends the readers
    for (auto& reader : readers) reader.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushSample)->ArgsProduct({{0, 1, 3}, {12, 24}})->ArgNames({"consumers", "channels"})->UseRealTime();

// One consumer stops reading for 2 s while pushes go on, then reads everything it missed; pushes
// continue 2 s more. Reports percentiles and the longest of the single push times. At a fixed rate
// the sender has usually emptied the queue before the next push, which then pays for waking it.
// Arguments: pushes per second (0: as fast as possible), channels.
void BM_PushWhileAConsumerCatchesUp(benchmark::State& state) {
    constexpr auto kPause = std::chrono::seconds(2);
    constexpr auto kAfterPause = std::chrono::seconds(2);
    const std::int64_t rate = state.range(0);
    for (auto _ : state) {
        auto outlet = std::make_unique<BenchOutlet>(static_cast<std::int32_t>(state.range(1)));
        auto consumer = connectConsumer(*outlet);
        std::thread reader = startReader(*consumer, std::chrono::duration_cast<std::chrono::milliseconds>(kPause));
        std::vector<float> values(static_cast<std::size_t>(outlet->channels), 1.0F);
        PushTimes times;
        const auto start = Clock::now();
        const auto end = start + kPause + kAfterPause;
        const auto interval = rate > 0 ? std::chrono::nanoseconds(1'000'000'000 / rate) : std::chrono::nanoseconds(0);
        auto next = start;
        for (auto now = start; now < end; now = Clock::now()) {
            if (rate > 0) {
                next += interval;
                if (next > now) std::this_thread::sleep_until(next);
            }
            const auto before = Clock::now();
            lsl_push_sample_ftp(outlet->outlet, values.data(), 1.0, 1);
            times.add(Clock::now() - before);
        }
        outlet.reset();
        reader.join();
        state.counters["pushes"] = times.count();
        state.counters["p50_ns"] = times.percentileNs(0.50);
        state.counters["p99_ns"] = times.percentileNs(0.99);
        state.counters["p99.9_ns"] = times.percentileNs(0.999);
        state.counters["max_ns"] = times.longestNs();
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
        lsl_push_sample_ftp(outlet.outlet, values.data(), lsl_local_clock(), 1);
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
}
BENCHMARK(BM_PushToReceiveLatency)->UseRealTime();

}  // namespace
