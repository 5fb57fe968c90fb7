// The families' frames from a given state, byte by byte: lost contact, the counter, the timestamp offset
// and the event marker land at their places, and the same state always gives the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ostrelle_sim/frame_synthesis.hpp"

namespace ostrelle::sim {
namespace {

// Checks the generated frames and metrics as functions of a seed and a state or time, with no
// sockets or clock involved. A table pairs states with the bytes expected at chosen offsets, and
// one parameterised test runs it for the three families. Separate tests compare bad contact with
// the best and follow ten minutes of focus and contact levels for several seeds. These constants
// hold floats as little-endian bytes, the form in which they stand in a frame.
const Bytes kRailedElectrode{0x00, 0xF0, 0x7F, 0x45};  // 4095.0f
// Read as 0x4AFFFFFE, this is 2^23 - 1, the highest signed 24-bit value, held exactly by a float.
const Bytes kRailedChannel{0xFE, 0xFF, 0xFF, 0x4A};    // 8388607.0f
// Lost contact is compared as bytes because a NaN does not equal even itself as a float.
const Bytes kNaN{0x00, 0x00, 0xC0, 0x7F};
const Bytes kInfinity{0x00, 0x00, 0x80, 0x7F};

Bytes repeated(const Bytes& value, std::size_t times) {
    Bytes out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Railing the rest makes a mix-up visible: if ref's value spilled into its neighbour, the bytes
// after it would differ.
SignalContact railedExceptRef(Contact ref) {
    SignalContact contact = SignalContact::all(Contact::Railed);
    contact.ref = ref;
    return contact;
}

// Channels count from zero, so in a Strova frame channel 3 starts at byte 12 + 3 * 4 = 24.
SignalContact bestWithLostChannel(unsigned channel, Contact lost) {
    SignalContact contact;
    contact.channels[channel] = lost;
    return contact;
}

struct FrameCase {
    const char* label;
    Family family;
    // The second number is the counter, which gives Strova's byte 3 and the others' timestamp; the
    // first decides the event marker. They are separate so that a counter may start anywhere, even
    // below zero.
    RawFrameState state;
    std::size_t size;
    // Bytes not listed here, such as the signal of channels in good contact, are left to the
    // repeat check.
    std::vector<std::pair<std::size_t, Bytes>> expected;  // bytes at an offset
    friend void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.label; }
};

// The first Strova row can be summed by hand: the header gives 513, two electrodes 872 and twelve
// channels 10056, together 11441 or 0x2CB1, stored low byte first. Its counter 300 leaves 44, or
// 0x2C, in byte 3. For the other families the timestamp is the counter times 8, so 251 gives 2008,
// or 0x07D8.
const FrameCase kFrameCases[] = {
    {"StrovaRailedCounterModulo256",
     Family::Strova,
     {0, 300, SignalContact::all(Contact::Railed)},
     63,
     {{0, {0xAA, 0xEF, 0x3C, 0x2C}},
      {4, repeated(kRailedElectrode, 2)},
      {12, repeated(kRailedChannel, 12)},
      {60, {0x00, 0xB1, 0x2C}}}},  // feature status, then the sum of every byte before the checksum
    {"StrovaRefAloneInfinite",
     Family::Strova,
     {7, 7, railedExceptRef(Contact::Infinite)},
     63,
     {{3, {0x07}}, {4, kInfinity}, {8, kRailedElectrode}}},
    {"StrovaOneChannelNaN", Family::Strova, {1, 1, bestWithLostChannel(3, Contact::NaN)}, 63, {{12 + 3 * 4, kNaN}}},
    {"PavikMarkerEvery125thFrame",
     Family::Pavik,
     {125, 250, SignalContact::all(Contact::Railed)},
     88,
     {{0, {0xAA, 0x56}},
      {2, repeated(kRailedChannel, 12)},
      {50, repeated(kRailedElectrode, 2)},
      {58, {0xD0, 0x07, 0x00, 0x00}},  // 250 frames of 8 ms
      {86, {0x01}}}},
    {"PavikNoMarkerBetween",
     Family::Pavik,
     {126, 251, SignalContact::all(Contact::Railed)},
     88,
     {{58, {0xD8, 0x07, 0x00, 0x00}}, {86, {0x00}}}},
    {"DrusselRailedNegativeCounter",
     Family::Drussel,
     {0, -2, SignalContact::all(Contact::Railed)},
     76,
     {{0, {0xAA, 0x4A}},
      {2, repeated(kRailedChannel, 6)},
      {26, repeated(kRailedElectrode, 2)},
      {42, {0xF0, 0xFF, 0xFF, 0xFF}},  // -16 ms
      {74, {0x01}}}},
    {"DrusselLostChannelNaN",
     Family::Drussel,
     {3, 3, bestWithLostChannel(5, Contact::NaN)},
     76,
     {{2 + 5 * 4, kNaN}, {42, {0x18, 0x00, 0x00, 0x00}}, {74, {0x00}}}},
};

class RawFrameSynthesis : public ::testing::TestWithParam<FrameCase> {};

TEST_P(RawFrameSynthesis, PutsTheStateAtItsPlaces) {
    const FrameCase& c = GetParam();
    const SignalGenerator signals(42);
    const Bytes frame = rawFrame(c.family, signals, c.state);
    ASSERT_EQ(frame.size(), c.size);
    for (const auto& [offset, bytes] : c.expected) {
        // Has to stop the test here, since a range beyond the frame would form invalid iterators
        // in the next statement.
        ASSERT_LE(offset + bytes.size(), frame.size()) << offset;
        EXPECT_EQ(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(offset),
                        frame.begin() + static_cast<std::ptrdiff_t>(offset + bytes.size())),
                  bytes)
            << "at offset " << offset;
    }
    // Pavik and Drussel end in a single checksum byte, while Strova's two-byte sum is pinned in
    // the table.
    if (c.family != Family::Strova) {
        EXPECT_EQ(frame.back(), wire::twoByteFamilyChecksum(std::span(frame).first(frame.size() - 1)));
    }
    EXPECT_EQ(rawFrame(c.family, signals, c.state), frame) << "the same state gives the same bytes";
}

// Labels become test names, so they have to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Families, RawFrameSynthesis, ::testing::ValuesIn(kFrameCases),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(RawFrameSynthesis, MainModelRatingsSetTheSquareWaveAndTheElectrodeDistance) {
    const SignalGenerator signals(7);
    const auto floatAt = [](const Bytes& frame, std::size_t offset) {
        float value = 0;
        std::memcpy(&value, frame.data() + offset, sizeof value);
        return value;
    };
    // Channel 1 rated bad alternates by 400 microvolts around its sine; ref and DRL sit 1500 apart.
    SignalContact bad;
    bad.refDrl = Contact::Bad;
    bad.channels[0] = Contact::Bad;
    // Both frames use index and counter 10, so they sample the sine at the same point and it
    // cancels in the comparison.
    const Bytes even = strovaRawFrame(signals, {10, 10, bad});
    const Bytes best = strovaRawFrame(signals, {10, 10, SignalContact{}});
    // Bad contact keeps a fifth of the sine and adds the square wave. Taking 0.2 of the best value
    // away leaves half of the 400 microvolt swing, positive at this even index.
    EXPECT_NEAR((floatAt(even, 12) - floatAt(best, 12) * 0.2f) * wire::kStrovaChannelScale, 200.0f, 1.0f);
    EXPECT_NEAR(floatAt(even, 4) - floatAt(even, 8), 1500.0f, 100.0f);
}

// Ten minutes of metrics at four frames a second, for a few seeds.
constexpr double kMetricsRate = 4.0;
// In seconds. The focus loop multiplies it by 4, which has to match kMetricsRate, giving 2400
// frames for each seed.
constexpr std::uint64_t kTenMinutes = 600;
constexpr std::uint64_t kSeeds[] = {1, 2, 11};

// The float sits at byte 120 and is copied out with memcpy, which needs no alignment.
float focusOf(const std::array<std::uint8_t, wire::kMetricsFrameSize>& frame) {
    float focus = -1;
    std::memcpy(&focus, frame.data() + 120, sizeof focus);
    return focus;
}

TEST(MetricsSynthesis, FocusWandersSmoothlyWithinItsRangeAndRepeatsForTheSameSeed) {
    for (std::uint64_t seed : kSeeds) {
        SCOPED_TRACE(seed);
        const SignalGenerator signals(seed);
        // The extremes start at opposite ends so that the first frame sets both, and previous
        // starts at frame 0 so that the first step is zero.
        float lowest = 1, highest = 0, previous = focusOf(focusMetricsFrame(signals, kMetricsRate, 0));
        for (std::uint64_t index = 0; index < kTenMinutes * 4; ++index) {
            const auto frame = focusMetricsFrame(signals, kMetricsRate, index);
            const float focus = focusOf(frame);
            // Compared exactly: frame 10 stands for 2.5 s, and its focus has to be the very float
            // that focusAt gives for that time.
            ASSERT_EQ(focus, focusAt(signals, static_cast<double>(index) / kMetricsRate)) << "frame " << index;
            // The small margin allows for float rounding at the two ends of the range.
            ASSERT_GE(focus, 0.15f - 1e-6f) << "frame " << index;
            ASSERT_LE(focus, 0.95f + 1e-6f) << "frame " << index;
            // A quarter of a second moves it by a few hundredths at most, never a jump.
            ASSERT_LE(std::abs(focus - previous), 0.035f) << "frame " << index;
            EXPECT_EQ(frame, focusMetricsFrame(signals, kMetricsRate, index));
            lowest = std::min(lowest, focus);
            highest = std::max(highest, focus);
            previous = focus;
        }
        // It wanders: over ten minutes it spans a good part of its range.
        EXPECT_GT(highest - lowest, 0.3f);
    }
    // Another seed, another course.
    EXPECT_NE(focusAt(SignalGenerator(1), 30.0), focusAt(SignalGenerator(2), 30.0));
}

TEST(MetricsSynthesis, ContactClimbsInTheFirstSecondsOfASessionThenStaysGood) {
    for (std::uint64_t seed : kSeeds) {
        SCOPED_TRACE(seed);
        const SignalGenerator signals(seed);
        for (unsigned side : {0u, 1u}) {
            SCOPED_TRACE(side == 0 ? "left" : "right");
            EXPECT_EQ(contactLevelAt(signals, 0, side), 0);  // the cup has just gone on
            std::uint8_t previous = 0;
            bool settled = false;
            std::size_t changes = 0;
            bool excellent = false;
            for (std::uint64_t second = 1; second < kTenMinutes; ++second) {
                const std::uint8_t level = contactLevelAt(signals, second, side);
                if (!settled) {
                    // While settling, a level may repeat or rise: 0, 2, 2, 4 passes, 0, 2, 1
                    // fails.
                    ASSERT_GE(level, previous) << "second " << second;  // settling only gets better
                    settled = level >= 4;
                    // A level below 4 is accepted up to second 5; at second 6 the side has to have
                    // settled.
                    ASSERT_TRUE(settled || second < 6) << "still settling at second " << second;
                } else {
                    ASSERT_TRUE(level == 4 || level == 5) << "second " << second << ": " << int{level};
                    // Adds one for each switch between 4 and 5. The limit checked after the loop
                    // is 600 / 4 = 150, so a level lasts more than four seconds on average.
                    changes += level != previous;
                    excellent = excellent || level == 5;
                }
                previous = level;
            }
            // Settled, it holds for seconds on end, now and then excellent.
            EXPECT_LT(changes, kTenMinutes / 4);
            EXPECT_TRUE(excellent);
        }
        // Ten seconds take in both the climb and the settled state, and the notice has to combine
        // the two sides' levels of the same second, left first.
        for (std::uint64_t second = 0; second < 10; ++second) {
            EXPECT_EQ(sensorQualityAt(signals, second), wire::sensorQualityNotice(contactLevelAt(signals, second, 0),
                                                                                  contactLevelAt(signals, second, 1)));
        }
    }
}

}  // namespace
}  // namespace ostrelle::sim
