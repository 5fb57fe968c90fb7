// Raw data streams shaped on purpose, read from the data channel: lost electrode contact, frame counters
// that repeat, jump or start again, frames cut short, writes cut at set offsets, and jitter from the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame_checks.hpp"
#include "raw_channel.hpp"

namespace ostrelle::sim::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
// Checks what reaches the data channel when a headset's stream is deliberately disturbed, with the
// same tests run for three headset families. A layout tells the tests where each family keeps its
// signals and counter and how often it sends. A stream starts a simulator whose headset is already
// streaming, connects to its data channel and then moves a hand-driven clock so that frames fall
// due. Faults are given at the start or changed on the live headset, and affect the frames
// produced after that. Frames are numbered from 1 in the faults, but their counters start at 0.
constexpr std::uint64_t kAddress = 0x001A7DDA7113;

// Positions are byte offsets into a frame, and each signal is a four-byte float, so channel c lies
// at eegAt + 4 * c.
struct Layout {
    Family family;
    std::size_t frameSize;
    int dataChannel;
    std::size_t refAt, drlAt, eegAt, channels, timestampAt;
    std::chrono::nanoseconds period;
    // Found by GoogleTest when it prints a parameter, so failures name the family rather than dump
    // the struct's bytes.
    friend void PrintTo(const Layout& value, std::ostream* out) { *out << familyName(value.family); }
};

// The timestamp offset of 0 is only a filler, since counterOf reads byte 3 for this family.
const Layout kStrova{Family::Strova, 63, 25, 4, 8, 12, 12, 0, 2ms};
// The fields follow on without gaps: twelve channels from byte 2 end at 50, where ref starts, then
// drl at 54 and the timestamp at 58.
const Layout kPavik{Family::Pavik, 88, 6, 50, 54, 2, 12, 58, 8ms};
// Six channels rather than twelve, so the channels end at byte 26 and the last index is 5.
const Layout kDrussel{Family::Drussel, 76, 6, 26, 30, 2, 6, 42, 8ms};

bool validFrame(const Layout& layout, const Bytes& frame) {
    return layout.family == Family::Strova ? isValidMainModelFrame(frame)
                                           : isValidTwoByteFamilyFrame(frame, layout.frameSize);
}

// The main model's 8-bit counter, or the others' timestamp offset in frame periods.
std::int64_t counterOf(const Layout& layout, const Bytes& frame) {
    if (layout.family == Family::Strova) return frame[3];
    // Timestamps grow by 8 per frame, so a value of 24 is counter 3 and one table of expected
    // counters fits every family.
    return int32At(frame, layout.timestampAt) / 8;
}

// A headset of the layout's family streaming from the moment its data channel opens.
struct Stream {
    // Streaming is switched on after the caller's faults are copied in, so it holds whatever they
    // say. A constructor cannot use the ASSERT macros, so each test checks the data channel itself
    // before reading.
    Stream(const Layout& of, Faults faults = {}, std::uint64_t seed = 1) : layout(of) {
        HeadsetConfig headset = headsetOf(layout.family, kAddress);
        headset.seed = seed;
        headset.faults = std::move(faults);
        headset.faults.alreadyStreaming = true;
        sim = std::make_unique<SimulatorFixture>(configOf(headset));
        data = sim->rfcomm(kAddress, layout.dataChannel);
        EXPECT_TRUE(data && liveHeadset().waitForDataChannels(1, kBoundedWait));
    }
    Headset& liveHeadset() { return sim->simulator.headset(kAddress); }
    // Advances by exactly the time the frames need, then reads them. The list always has the
    // requested number of entries; a frame that failed to arrive shows up as a short or empty one.
    std::vector<Bytes> frames(std::size_t count) {
        sim->advance(layout.period * count);
        std::vector<Bytes> result;
        for (std::size_t i = 0; i < count; ++i) result.push_back(data->read(layout.frameSize));
        return result;
    }

    Layout layout;
    std::unique_ptr<SimulatorFixture> sim;
    std::optional<RawChannel> data;
};

class RawStream : public ::testing::TestWithParam<Layout> {};

TEST_P(RawStream, LostContactReplacesTheSamplesOfTheChosenSignals) {
    const Layout& layout = GetParam();
    Stream stream(layout);
    ASSERT_TRUE(stream.data);
    for (const Bytes& frame : stream.frames(10)) {
        ASSERT_TRUE(validFrame(layout, frame));
        for (std::size_t at : {layout.refAt, layout.drlAt}) {
            EXPECT_TRUE(std::isfinite(floatAt(frame, at)));
            // The main model's electrodes sit inside the railing limits.
            if (layout.family == Family::Strova) {
                // The limits are excluded, so a reading of exactly 4095 later on can only come
                // from the railed contact.
                EXPECT_TRUE(floatAt(frame, at) > 0.0f && floatAt(frame, at) < 4095.0f);
            }
        }
    }

    // Channel 3 is left alone on purpose as the control. The last channel is 5 or 11 depending on
    // the family, so it never collides with the first three.
    SignalContact contact;
    contact.ref = Contact::NaN;
    contact.drl = Contact::Railed;
    contact.channels[0] = Contact::Infinite;
    contact.channels[1] = Contact::NaN;
    contact.channels[2] = Contact::Railed;
    contact.channels[layout.channels - 1] = Contact::NaN;
    stream.liveHeadset().setContact(contact);
    for (const Bytes& frame : stream.frames(10)) {
        // The checksum has to cover the replaced samples, so a frame with lost contact still
        // counts as valid.
        ASSERT_TRUE(validFrame(layout, frame));
        const auto channel = [&](std::size_t c) { return floatAt(frame, layout.eegAt + 4 * c); };
        // NaN compares unequal even to itself, so it needs isnan rather than an equality check.
        EXPECT_TRUE(std::isnan(floatAt(frame, layout.refAt)));
        EXPECT_EQ(floatAt(frame, layout.drlAt), 4095.0f);
        EXPECT_EQ(channel(0), std::numeric_limits<float>::infinity());
        EXPECT_TRUE(std::isnan(channel(1)));
        // Channels rail at a different value from ref and drl. It is 2^23 - 1, which a float holds
        // exactly, so plain equality works.
        EXPECT_EQ(channel(2), 8388607.0f);
        EXPECT_TRUE(std::isfinite(channel(3)) && std::fabs(channel(3)) < 10'000.0f);
        EXPECT_TRUE(std::isnan(channel(layout.channels - 1)));
    }

    // For every channel at once, through the control request.
    ASSERT_EQ(
        stream.sim->control(
            kAddress, {{"op", "faults"}, {"faults", {{"contact", {{"channels", "infinite"}, {"ref_drl", "railed"}}}}}}),
        json({{"ok", true}}));
    // Ref was NaN until now and drl was railed; the single ref_drl key sets both.
    for (const Bytes& frame : stream.frames(3)) {
        EXPECT_EQ(floatAt(frame, layout.refAt), 4095.0f);
        EXPECT_EQ(floatAt(frame, layout.drlAt), 4095.0f);
        for (std::size_t c = 0; c < layout.channels; ++c) EXPECT_TRUE(std::isinf(floatAt(frame, layout.eegAt + 4 * c)));
    }
}

// The entry's "at" is the frame where the change shows. A repeat at 4 gives frame 4 the 2 of frame
// 3, and a jump by 5 there turns the due 3 into 8. Later frames count on from the changed value.
// With "every" set to 3, a repeat at 3 returns at frames 6 and 9.
TEST_P(RawStream, CountersRepeatJumpAndStartAgainWhereAsked) {
    const Layout& layout = GetParam();
    const struct {
        const char* name;
        json counter;
        std::vector<std::int64_t> expected;
    } table[] = {
        {"repeat", {{{"at", 4}, {"change", "repeat"}}}, {0, 1, 2, 2, 3, 4, 5, 6, 7, 8}},
        {"repeat every third", {{{"at", 3}, {"change", "repeat"}, {"every", 3}}}, {0, 1, 1, 2, 3, 3, 4, 5, 5, 6}},
        {"jump", {{{"at", 4}, {"change", "jump"}, {"by", 5}}}, {0, 1, 2, 8, 9, 10, 11, 12, 13, 14}},
        {"jump back", {{{"at", 6}, {"change", "jump"}, {"by", -3}}}, {0, 1, 2, 3, 4, 2, 3, 4, 5, 6}},
        {"reset", {{{"at", 5}, {"change", "reset"}}}, {0, 1, 2, 3, 0, 1, 2, 3, 4, 5}},
        {"several",
         {{{"at", 2}, {"change", "repeat"}},
          {{"at", 5}, {"change", "reset"}},
          {{"at", 8}, {"change", "jump"}, {"by", 1}}},
         {0, 0, 1, 2, 0, 1, 2, 4, 5, 6}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // A new stream for each row, so every sequence starts from 0 with no changes left over.
        Stream stream(layout, parseFaults({{"counter", row.counter}}));
        ASSERT_TRUE(stream.data);
        std::vector<std::int64_t> counters;
        for (const Bytes& frame : stream.frames(row.expected.size())) {
            EXPECT_TRUE(validFrame(layout, frame));
            counters.push_back(counterOf(layout, frame));
        }
        // Comparing whole sequences makes a failure show where the count went off.
        EXPECT_EQ(counters, row.expected);
    }
}

TEST_P(RawStream, TruncatedFramesAndWritesCutAtTheGivenOffsets) {
    const Layout& layout = GetParam();
    {
        Faults faults;
        faults.truncateFrameEvery = 3;
        faults.truncateFrameTo = 10;
        Stream stream(layout, faults);
        ASSERT_TRUE(stream.data);
        stream.sim->advance(layout.period * 6);
        for (std::size_t number = 1; number <= 6; ++number) {
            SCOPED_TRACE(number);
            // A stream socket keeps no frame borders, so the right length must be asked for each
            // time. Asking for a whole frame at number 3 would swallow the start of frame 4.
            const Bytes frame = stream.data->read(number % 3 == 0 ? 10 : layout.frameSize);
            if (number % 3 != 0) {
                EXPECT_TRUE(validFrame(layout, frame));
            } else {
                ASSERT_EQ(frame.size(), 10u);
                // The cut takes the end of the frame and keeps its beginning.
                EXPECT_EQ(frame[0], 0xAA);
            }
        }
        // The missing tails are gone for good, not sent later.
        EXPECT_FALSE(stream.data->readableNow());
        // Half the frame when no length is given.
        stream.liveHeadset().setFaults(
            parseFaults({{"truncate_frame_every", 1}, {"truncate_frame_to", 0}}, stream.liveHeadset().faults()));
        stream.sim->advance(layout.period);
        // Integer halves: 31 of 63 bytes, 44 of 88 and 38 of 76.
        EXPECT_EQ(stream.data->read(layout.frameSize / 2).size(), layout.frameSize / 2);
        EXPECT_FALSE(stream.data->readableNow());
    }
    {
        // The offsets are out of order, name 1 twice and include 500, which lies past every
        // frame's end. What remains is cuts at 1, 3 and 40.
        Stream stream(layout, parseFaults({{"split_frames_at", {40, 1, 3, 1, 500}}, {"split_pause_ms", 10'000}}));
        ASSERT_TRUE(stream.data);
        for (int frame = 0; frame < 3; ++frame) {
            stream.sim->advance(layout.period);  // one frame at a time, each in a receive per piece
            std::vector<std::size_t> sizes;
            Bytes whole;
            while (whole.size() < layout.frameSize) {
                // Takes one receive at a time, because read would join the pieces and hide where
                // the writes were cut.
                const Bytes piece = stream.data->receive();
                // Nothing came or the channel closed; leaving here keeps a lost piece from looping
                // forever.
                if (piece.empty()) break;
                sizes.push_back(piece.size());
                whole.insert(whole.end(), piece.begin(), piece.end());
            }
            // Cuts at 1, 3 and 40 give pieces of 1, 2 and 37 bytes, then the rest: 23, 48 or 36
            // bytes by family.
            EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2, 37, layout.frameSize - 40}));
            EXPECT_TRUE(validFrame(layout, whole));
        }
    }
}

TEST_P(RawStream, JitterHoldsFramesBackByAmountsFromTheSeed) {
    const Layout& layout = GetParam();
    Faults faults;
    faults.frameJitter = 5ms;
    Stream stream(layout, faults, 7);
    // A second headset with the same seed must give the same amounts, which shows they depend on
    // the seed and frame number and not on the run.
    Stream sameSeed(layout, faults, 7);
    Stream otherSeed(layout, faults, 8);
    ASSERT_TRUE(stream.data);
    std::vector<Nanoseconds> jitter;
    bool differs = false;
    for (std::uint64_t number = 1; number <= 200; ++number) {
        jitter.push_back(stream.liveHeadset().frameJitter(number));
        EXPECT_GE(jitter.back(), 0ns);
        EXPECT_LE(jitter.back(), 5ms);
        EXPECT_EQ(jitter.back(), sameSeed.liveHeadset().frameJitter(number));
        differs = differs || jitter.back() != otherSeed.liveHeadset().frameJitter(number);
    }
    EXPECT_TRUE(differs);
    // Rules out one constant delay, which would pass the range checks above.
    EXPECT_NE(*std::max_element(jitter.begin(), jitter.end()), *std::min_element(jitter.begin(), jitter.end()));

    // Frames go out in order, each once its due time plus its jitter has passed.
    const auto sentBy = [&](Nanoseconds t) {
        // Stops at the first frame still held back, even if later ones are past their own time.
        // With a 2 ms period, frame 1 held for 5 ms goes at 7 ms, and frame 2 with no jitter, due
        // at 4 ms, waits behind it.
        std::size_t count = 0;
        while (count < jitter.size() && layout.period * (count + 1) + jitter[count] <= t) ++count;
        return count;
    };
    std::size_t received = 0;
    Nanoseconds now{0};
    for (int step = 0; step < 40; ++step) {
        // Slightly more than half a period, so the checks land at shifting points between due
        // times. Forty steps cover 52 ms or 172 ms, far fewer frames than the 200 amounts gathered
        // above.
        const Nanoseconds stepSize = layout.period / 2 + std::chrono::microseconds(300);
        stream.sim->advance(stepSize);
        now += stepSize;
        for (; received < sentBy(now); ++received) {
            const Bytes frame = stream.data->read(layout.frameSize);
            ASSERT_TRUE(validFrame(layout, frame)) << "frame " << received;
            if (layout.family != Family::Strova) {
                // Jitter delays the sending only; the timestamp still follows the frame's place in
                // the stream.
                EXPECT_EQ(counterOf(layout, frame), static_cast<std::int64_t>(received));
            }
        }
        // A frame sent ahead of its due time plus jitter would be waiting here.
        EXPECT_FALSE(stream.data->readableNow()) << "at " << now.count() << " ns";
    }
    // Without this, the loop would also pass if no frame had ever come due.
    EXPECT_GT(received, 0u);
}

// The family name becomes the end of each test's name, so the three names must differ.
INSTANTIATE_TEST_SUITE_P(Families, RawStream, ::testing::Values(kStrova, kPavik, kDrussel),
                         [](const auto& testInfo) { return std::string(familyName(testInfo.param.family)); });

}  // namespace
}  // namespace ostrelle::sim::test
