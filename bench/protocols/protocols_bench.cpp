// Frame decoding per family, alone and followed by the three output forms (CSV row, LSL
// sample, field map) that every decoded packet goes through; and the page batches' float text
// against the library's that it stands for.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame_encoders.hpp"
#include "protocols/json_float_text.hpp"
#include "protocols/protocol_drussel.hpp"
#include "protocols/protocol_pavik.hpp"
#include "protocols/protocol_strova.hpp"
#include "records/connection.hpp"
#include "records/received_chunk.hpp"

namespace {

using ostrelle::Connection;
using ostrelle::ConnectionStatus;
using Frames = std::vector<std::vector<std::uint8_t>>;

// Builds all its frames up front, so encoding them stays outside the timed loop of decode. The
// values follow from the index alone, which gives every run the same input.
Frames pavikFrames() {
    Frames frames;
    for (int i = 0; i < 256; ++i) {
        ostrelle_test::PavikFrameFields fields;
        fields.timestampOffset = 8 * i;
        // Channel c of frame i holds 12.5 * (c + 1) + i, so frame 3 starts at 15.5 and neither
        // neighbouring channels nor neighbouring frames repeat a value.
        for (std::size_t c = 0; c < 12; ++c) fields.eeg[c] = 12.5f * static_cast<float>(c + 1) + static_cast<float>(i);
        fields.accelerometer = {i, -i, 2 * i};
        frames.push_back(ostrelle_test::encodePavikFrame(fields));
    }
    return frames;
}

Frames drusselFrames() {
    Frames frames;
    for (int i = 0; i < 256; ++i) {
        ostrelle_test::DrusselFrameFields fields;
        fields.timestampOffset = 8 * i;
        // Six channels here, by the same rule as for pavikFrames: the last channel of frame 255
        // holds 12.5 * 6 + 255 = 330.
        for (std::size_t c = 0; c < 6; ++c) fields.eeg[c] = 12.5f * static_cast<float>(c + 1) + static_cast<float>(i);
        fields.heartRate = 800.0f;
        frames.push_back(ostrelle_test::encodeDrusselFrame(fields));
    }
    return frames;
}

// One protocol object, connection and packet pointer serve the whole run, so their construction is
// not timed and whatever the parser keeps carries over from frame to frame. The frames must not be
// empty, as the index wraps with a modulo by their count.
template <class Protocol>
void decode(benchmark::State& state, const Frames& frames, bool withForms) {
    Protocol protocol;
    ostrelle::ConnectOptions options;
    options.enableLsl = true;
    options.enableDcOffset = true;
    Connection connection(ConnectionStatus::Recording, "00:11:22:33:44:55", options);
    ostrelle::ReceivedChunk chunk{17'000'000'000'000'000, {}};
    std::shared_ptr<ostrelle::Packet> packet;
    std::size_t next = 0;
    for (auto _ : state) {
        // The time moves on before every parse, so no two chunks share one even after the frames
        // start again from the first.
        chunk.time += 20'000;
        if (!protocol.parsePacket(frames[next], packet, connection, chunk)) state.SkipWithError("frame refused");
        next = (next + 1) % frames.size();
        if (withForms) {
            // The three forms are temporaries, so building and destroying them are both timed;
            // DoNotOptimize keeps the compiler from dropping the unused results.
            benchmark::DoNotOptimize(packet->toCSV(connection));
            benchmark::DoNotOptimize(packet->toLSL());
            benchmark::DoNotOptimize(packet->toFieldMap());
        }
        benchmark::DoNotOptimize(packet);
    }
    // Counts one item per iteration, which makes the reported item rate packets per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_StrovaDecode(benchmark::State& state) {
    decode<ostrelle::ProtocolStrova>(state, ostrelle_test::strovaFrameRun(), false);
}
void BM_StrovaDecodeAndForms(benchmark::State& state) {
    decode<ostrelle::ProtocolStrova>(state, ostrelle_test::strovaFrameRun(), true);
}
void BM_PavikDecode(benchmark::State& state) { decode<ostrelle::ProtocolPavik>(state, pavikFrames(), false); }
void BM_PavikDecodeAndForms(benchmark::State& state) { decode<ostrelle::ProtocolPavik>(state, pavikFrames(), true); }
void BM_DrusselDecode(benchmark::State& state) { decode<ostrelle::ProtocolDrussel>(state, drusselFrames(), false); }
void BM_DrusselDecodeAndForms(benchmark::State& state) {
    decode<ostrelle::ProtocolDrussel>(state, drusselFrames(), true);
}

// Floats as a headset's samples give them (microvolts, all 24 bits of the significand in use), and
// any finite bit pattern.
std::vector<float> microvoltReadings() {
    // The fixed seed gives the fast writer and the library the same 4096 values, so their times
    // can be compared.
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> microvolts(-500.0f, 500.0f);
    std::vector<float> values(4096);
    for (float& value : values) value = microvolts(generator);
    return values;
}
std::vector<float> anyFiniteFloats() {
    std::mt19937 generator(2);
    std::vector<float> values;
    while (values.size() < 4096) {
        // Every bit pattern is equally likely, so all exponents turn up, not just those of
        // everyday numbers. One pattern in 256 is an infinity or a NaN; those are drawn again,
        // since the library's to_chars accepts finite values only.
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(generator()));
        if (std::isfinite(value)) values.push_back(value);
    }
    return values;
}

// Writes the values one after another into one buffer, as a batch lays them out; time_per_value.
template <class Write>
void writeFloats(benchmark::State& state, const std::vector<float>& values, Write write) {
    // Room for the longest text of every value, allocated once outside the timed loop; write needs
    // no bounds check between values.
    std::vector<char> text(values.size() * ostrelle::json_float_text::kBufferSize);
    for (auto _ : state) {
        char* out = text.data();
        // Each call returns the end of its text and the next value starts right there, without a
        // separator.
        for (const float value : values) out = write(out, value);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    // The rate counts values.size() for each iteration and kInvert turns it into seconds per
    // value: 4096 values in 40.96 microseconds show as 10 ns.
    state.counters["time_per_value"] =
        benchmark::Counter(static_cast<double>(values.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// This wrapper and libraryText share one signature, so writeFloats is instantiated once and runs
// the same loop for both.
char* fastText(char* out, float value) { return ostrelle::json_float_text::write(out, value); }
char* libraryText(char* out, float value) {
    // The float is widened first, so the text is that of the double: 0.1f gives
    // 0.10000000149011612, not 0.1.
    return nlohmann::detail::to_chars(out, out + ostrelle::json_float_text::kBufferSize, static_cast<double>(value));
}

void BM_JsonFloatTextMicrovolts(benchmark::State& state) { writeFloats(state, microvoltReadings(), fastText); }
void BM_JsonFloatTextMicrovoltsLibrary(benchmark::State& state) {
    writeFloats(state, microvoltReadings(), libraryText);
}
void BM_JsonFloatTextAnyBits(benchmark::State& state) { writeFloats(state, anyFiniteFloats(), fastText); }
void BM_JsonFloatTextAnyBitsLibrary(benchmark::State& state) { writeFloats(state, anyFiniteFloats(), libraryText); }

// Benchmarks run in the order of registration, which puts each one next to its counterpart in the
// report. Decode-and-forms less plain decode is the cost of the three output forms.
BENCHMARK(BM_StrovaDecode);
BENCHMARK(BM_StrovaDecodeAndForms);
BENCHMARK(BM_PavikDecode);
BENCHMARK(BM_PavikDecodeAndForms);
BENCHMARK(BM_DrusselDecode);
BENCHMARK(BM_DrusselDecodeAndForms);
BENCHMARK(BM_JsonFloatTextMicrovolts);
BENCHMARK(BM_JsonFloatTextMicrovoltsLibrary);
BENCHMARK(BM_JsonFloatTextAnyBits);
BENCHMARK(BM_JsonFloatTextAnyBitsLibrary);

}  // namespace
