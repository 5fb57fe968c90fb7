// Cost of one push with 0, 1 and 3 consumers, and push-to-receive latency on loopback.
#include <benchmark/benchmark.h>

#include <algorithm>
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

constexpr int kChannels = 16;
constexpr double kRate = 500.0;
constexpr std::int64_t kConsumerBuffer = 180000;  // 360 s at 500 Hz, as an inlet asks

const bool kConfigured = [] { return setenv("LSLAPICFG", OSTRELLE_LSL_CONFIG, 0) == 0; }();

struct BenchOutlet {
    lsl_outlet outlet;
    std::string uid;
    std::uint16_t dataPort;

    BenchOutlet() {
        lsl_streaminfo info = lsl_create_streaminfo("BenchStream", "EEG", kChannels, kRate, cft_float32, "bench-source");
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
    auto consumer = std::make_unique<FeedConsumer>(outlet.dataPort, inletFeedRequest(outlet.uid, kConsumerBuffer), kChannels);
    if (!consumer->readResponse() || !consumer->nextSample() || !consumer->nextSample()) throw std::runtime_error("no feed");
    return consumer;
}

void BM_PushSample(benchmark::State& state) {
    auto outlet = std::make_unique<BenchOutlet>();
    std::vector<std::unique_ptr<FeedConsumer>> consumers;
    std::vector<std::thread> readers;
    for (int i = 0; i < state.range(0); ++i) consumers.push_back(connectConsumer(*outlet));
    for (auto& consumer : consumers) {
        readers.emplace_back([&consumer] {
            while (consumer->nextSample()) {
            }
        });
    }
    std::vector<float> values(kChannels, 1.0F);
    for (auto _ : state) {
        benchmark::DoNotOptimize(lsl_push_sample_ftp(outlet->outlet, values.data(), lsl_local_clock(), 1));
    }
    outlet.reset();  // closes the feeds, which ends the readers
    for (auto& reader : readers) reader.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushSample)->Arg(0)->Arg(1)->Arg(3)->ArgName("consumers")->UseRealTime();

void BM_PushToReceiveLatency(benchmark::State& state) {
    BenchOutlet outlet;
    auto consumer = connectConsumer(outlet);
    std::vector<float> values(kChannels, 1.0F);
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
