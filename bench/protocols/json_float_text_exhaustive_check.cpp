// Compares json_float_text's text with nlohmann::detail::to_chars's for every finite float bit
// pattern, on three threads, and prints the count of differences (the first few in full), the
// longest text and the time taken. Exits non-zero on any difference. It takes minutes, so it is
// built with the benchmarks and run by hand:
//   build/bench/protocols/json_float_text_exhaustive_check
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocols/json_float_text.hpp"

namespace {

constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
constexpr unsigned kThreads = 3;
constexpr std::uint64_t kShownDifferences = 20;

struct Tally {
    std::uint64_t compared = 0;
    std::uint64_t differences = 0;
    std::size_t longest = 0;
};

// Compares the patterns of one stripe; notes the first differences in shown.
Tally checkStripe(std::uint64_t first, std::uint64_t step, std::mutex& printing, std::uint64_t& shown) {
    Tally tally;
    std::array<char, ostrelle::json_float_text::kBufferSize> text{};
    std::array<char, 64> expected{};
    for (std::uint64_t pattern = first; pattern < kPatterns; pattern += step) {
        const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(pattern));
        if (!std::isfinite(value)) continue;
        const std::string_view written(
            text.data(), static_cast<std::size_t>(ostrelle::json_float_text::write(text.data(), value) - text.data()));
        const std::string_view library(
            expected.data(),
            static_cast<std::size_t>(nlohmann::detail::to_chars(expected.data(), expected.data() + expected.size(),
                                                                static_cast<double>(value)) -
                                     expected.data()));
        ++tally.compared;
        tally.longest = std::max(tally.longest, written.size());
        if (written == library) continue;
        ++tally.differences;
        const std::lock_guard lock(printing);
        if (shown++ < kShownDifferences) {
            std::printf("0x%08x: %s, the library %s\n", static_cast<unsigned>(pattern), std::string(written).c_str(),
                        std::string(library).c_str());
        }
    }
    return tally;
}

}  // namespace

int main() {
    const auto started = std::chrono::steady_clock::now();
    std::mutex printing;
    std::uint64_t shown = 0;
    std::vector<Tally> tallies(kThreads);
    std::vector<std::thread> threads;
    // Interleaved stripes, so that every thread gets its share of subnormals, plain and exponent forms.
    for (unsigned thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] { tallies[thread] = checkStripe(thread, kThreads, printing, shown); });
    }
    for (auto& thread : threads) thread.join();
    Tally total;
    for (const Tally& tally : tallies) {
        total.compared += tally.compared;
        total.differences += tally.differences;
        total.longest = std::max(total.longest, tally.longest);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "finite floats compared: %llu\ndifferences: %llu\nlongest text: %zu bytes\ntime: %.1f s on %u threads\n",
        static_cast<unsigned long long>(total.compared), static_cast<unsigned long long>(total.differences),
        total.longest, seconds, kThreads);
    return total.differences == 0 ? 0 : 1;
}
