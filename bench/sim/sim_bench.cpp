// Cost of making one simulated frame per family, and of a second of main-model frames through a socket.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <filesystem>

#include "ostrelle_sim/headset.hpp"
#include "ostrelle_sim/link.hpp"
#include "ostrelle_sim/simulator.hpp"

namespace {

using ostrelle::sim::Family;

// Headset and clock are built before the timed loop, so an iteration pays for one nextRawFrame
// call and no setup.
void frames(benchmark::State& state, Family family) {
    ostrelle::sim::ManualClock clock;
    ostrelle::sim::HeadsetConfig config;
    config.family = family;
    ostrelle::sim::Headset headset(config, clock);
    for (auto _ : state) benchmark::DoNotOptimize(headset.nextRawFrame());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(frames, strova, Family::Strova);
BENCHMARK_CAPTURE(frames, pavik, Family::Pavik);
BENCHMARK_CAPTURE(frames, drussel, Family::Drussel);

// 500 frames (one simulated second) from raw mode on to the last byte read by the client.
void secondOfMainModelFramesThroughASocket(benchmark::State& state) {
    const std::string folder = ostrelle::sim::makeTemporarySocketFolder();
    ostrelle::sim::HeadsetConfig config;
    config.address = 0x001A7DDA7113;
    config.faults.alreadyStreaming = true;
    auto clock = std::make_shared<ostrelle::sim::ManualClock>();
    {
        // The inner scope closes the client socket and then destroys the simulator, in reverse
        // order of declaration, before remove_all deletes the folder that holds their socket path.
        ostrelle::sim::Simulator simulator({{config}}, folder, clock);
        simulator.start();
        int error = 0;
        ostrelle::sim::UniqueFd data = ostrelle::sim::link::connectUnix(
            ostrelle::sim::link::rfcommSocketPath(folder, config.address, 25), SOCK_STREAM, error);
        // Waits for the data channel before the timed loop, so connection setup stays out of the
        // measurement.
        simulator.headset(config.address).waitForDataChannels(1, std::chrono::seconds(10));
        // Room for one simulated second: 500 frames of 63 bytes, 31,500 bytes in all.
        std::vector<std::uint8_t> buffer(63 * 500);
        for (auto _ : state) {
            clock->advance(std::chrono::seconds(1));
            std::size_t got = 0;
            // A stream socket may return fewer bytes than asked for, so reads continue at offset
            // got until the second is complete; end of stream or an error ends the pass early.
            while (got < buffer.size()) {
                const ssize_t n = ::recv(data.get(), buffer.data() + got, buffer.size() - got, 0);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
        }
        state.SetItemsProcessed(state.iterations() * 500);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(secondOfMainModelFramesThroughASocket)->Unit(benchmark::kMillisecond);

}  // namespace
