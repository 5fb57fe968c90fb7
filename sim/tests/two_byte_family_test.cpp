// Pavik (88-byte) and Drussel (76-byte) headsets over RFCOMM: 125 frames a second on the data channel, and
// the two-byte commands answered in that same stream.
#include <gtest/gtest.h>

#include "frame_checks.hpp"
#include "raw_channel.hpp"

namespace ostrelle::sim::test {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t kAddress = 0x0A0B0C0D0E0F;
constexpr int kDataChannel = 6;

// What differs between the two families in these tests: the frame length, and the byte at which
// the frame's 32-bit timestamp offset starts.
struct FamilyCase {
    Family family;
    std::size_t frameSize;
    std::size_t timestampOffsetAt;
    friend void PrintTo(const FamilyCase& value, std::ostream* out) { *out << familyName(value.family); }
};

// Cuts the data stream into frames and command answers, as the answer forms describe them.
struct Stream {
    std::vector<Bytes> frames;
    std::vector<Bytes> answers;
    // Cleared by split() when a byte is neither a frame start nor an answer start.
    bool clean = true;  // no byte that starts neither
};

// Reads until both counts are reached or the channel yields nothing. While one count is still
// short, items of the other kind go on being collected, so a result can hold more than was asked
// for; callers check the sizes.
Stream split(RawChannel& channel, std::size_t frameSize, std::size_t frames, std::size_t answers) {
    Stream stream;
    while (stream.frames.size() < frames || stream.answers.size() < answers) {
        const Bytes head = channel.read(1);
        if (head.empty()) break;
        if (head[0] == 0xAA) {
            Bytes frame = head;
            // The start byte is already taken. A short read leaves a short frame in the list,
            // which the callers' validity check then reports.
            const Bytes rest = channel.read(frameSize - 1);
            frame.insert(frame.end(), rest.begin(), rest.end());
            stream.frames.push_back(frame);
        } else if (head[0] == 0xF6) {
            Bytes answer = head;
            const Bytes kindAndStatus = channel.read(2);
            answer.insert(answer.end(), kindAndStatus.begin(), kindAndStatus.end());
            // Only an answer with status 0xF1 carries data: four bytes for 0x05, six for 0x02,
            // none otherwise. With the three leading bytes that makes 7, 9 or 3 in total; reading
            // a wrong length would put the rest of the stream out of step.
            if (answer.size() == 3 && answer[2] == 0xF1) {
                const std::size_t extra = answer[1] == 0x05 ? 4 : answer[1] == 0x02 ? 6 : 0;
                const Bytes data = channel.read(extra);
                answer.insert(answer.end(), data.begin(), data.end());
            }
            stream.answers.push_back(answer);
        } else {
            // Skips the one byte and tries again at the next, so the loop can find its way back to
            // a frame start.
            stream.clean = false;
        }
    }
    return stream;
}

class TwoByteFamily : public ::testing::TestWithParam<FamilyCase> {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use the channel
    // without checking it again.
    void SetUp() override {
        HeadsetConfig headset = headsetOf(GetParam().family, kAddress);
        headset.faults = faults_;
        sim_ = std::make_unique<SimulatorFixture>(configOf(headset));
        data_ = sim_->rfcomm(kAddress, kDataChannel);
        ASSERT_TRUE(data_);
        ASSERT_TRUE(sim_->simulator.headset(kAddress).waitForDataChannels(1, kBoundedWait));
    }
    Faults faults_;
    std::unique_ptr<SimulatorFixture> sim_;
    // Declared after the simulator, so it is destroyed first.
    std::optional<RawChannel> data_;
};

TEST_P(TwoByteFamily, StreamsValidFramesAt125PerSecondFromTheMomentTheChannelOpens) {
    sim_->advance(2s);
    // Two seconds at 125 a second are 250 frames; the check for unread bytes below shows that
    // there is no 251st.
    const Stream stream = split(*data_, GetParam().frameSize, 250, 0);
    ASSERT_EQ(stream.frames.size(), 250u);
    EXPECT_TRUE(stream.clean);
    EXPECT_FALSE(data_->readableNow());
    for (std::size_t i = 0; i < stream.frames.size(); ++i) {
        EXPECT_TRUE(isValidTwoByteFamilyFrame(stream.frames[i], GetParam().frameSize)) << "frame " << i;
        // Offsets start at zero when the channel opens and grow by 8 ms, so the last frame carries
        // 1992.
        EXPECT_EQ(int32At(stream.frames[i], GetParam().timestampOffsetAt), static_cast<std::int32_t>(i * 8))
            << "frame " << i;
    }
}

TEST_P(TwoByteFamily, AnswersTheTwoByteCommandsBetweenWholeFrames) {
    sim_->advance(500ms);
    data_->send({0xF7, 0x05});                                      // battery
    data_->send({0xF7, 0x01, 0x10, 0x0E, 0x00, 0x00, 0x3C, 0x00});  // update clock
    data_->send({0xF7, 0x02});                                      // get clock
    Headset& headset = sim_->simulator.headset(kAddress);
    // The commands must be handled before time moves on, so that their answers land between the
    // two halves of the frames.
    ASSERT_TRUE(headset.waitForCommands(3, kBoundedWait));
    sim_->advance(500ms);
    const Stream stream = split(*data_, GetParam().frameSize, 125, 3);
    EXPECT_TRUE(stream.clean);
    ASSERT_EQ(stream.frames.size(), 125u);
    for (const Bytes& frame : stream.frames) EXPECT_TRUE(isValidTwoByteFamilyFrame(frame, GetParam().frameSize));
    ASSERT_EQ(stream.answers.size(), 3u);
    // The last four bytes are a little-endian float, 0x42AE0000.
    EXPECT_EQ(stream.answers[0], (Bytes{0xF6, 0x05, 0xF1, 0x00, 0x00, 0xAE, 0x42}));  // 87.0
    EXPECT_EQ(stream.answers[1], (Bytes{0xF6, 0x01, 0xF1}));
    // The six data bytes are those the update command set, which shows that the commands took
    // effect in the order they were sent.
    EXPECT_EQ(stream.answers[2], (Bytes{0xF6, 0x02, 0xF1, 0x10, 0x0E, 0x00, 0x00, 0x3C, 0x00}));

    const auto log = headset.commandLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].bytes, (Bytes{0xF7, 0x05}));
    EXPECT_EQ(log[1].bytes.size(), 8u);
    EXPECT_EQ(log[2].channel, CommandChannel::DataChannel);
}

TEST_P(TwoByteFamily, ADelayedFrameHoldsBackTheFramesBehindIt) {
    Faults stall;
    stall.delayEvery = 10;
    stall.frameDelay = 100ms;
    sim_->simulator.headset(kAddress).setFaults(stall);
    // Takes the given number of frames off the stream, checks each one and returns the timestamp
    // offsets. Frame n carries (n - 1) * 8, so the offsets show which frames have arrived.
    const auto offsets = [&](std::size_t count) {
        std::vector<std::int32_t> result;
        for (const Bytes& frame : split(*data_, GetParam().frameSize, count, 0).frames) {
            EXPECT_TRUE(isValidTwoByteFamilyFrame(frame, GetParam().frameSize));
            result.push_back(int32At(frame, GetParam().timestampOffsetAt));
        }
        return result;
    };
    sim_->advance(80ms);  // frames 1 to 10 are due; the tenth is held back to 180 ms
    EXPECT_EQ(offsets(9), (std::vector<std::int32_t>{0, 8, 16, 24, 32, 40, 48, 56, 64}));
    EXPECT_FALSE(data_->readableNow());
    sim_->advance(100ms);  // the tenth and the nine due behind it; the twentieth is held back in turn
    EXPECT_EQ(offsets(10), (std::vector<std::int32_t>{72, 80, 88, 96, 104, 112, 120, 128, 136, 144}));
    // Frames 21 and 22 were due at 168 and 176 ms, but they wait behind the twentieth.
    EXPECT_FALSE(data_->readableNow());
}

TEST_P(TwoByteFamily, FailedAndWithheldAnswers) {
    Faults changed;
    changed.fail.keys = {twoByteKey(0x05)};
    changed.withhold.keys = {twoByteKey(0x02)};
    sim_->simulator.headset(kAddress).setFaults(changed);
    // The withheld command goes first: if it were answered, its bytes would be read ahead of the
    // failure below. Time does not advance, so no frame comes in between. A failed answer has
    // status 0xF0 and no data.
    data_->send({0xF7, 0x02});
    data_->send({0xF7, 0x05});
    EXPECT_EQ(data_->read(3), (Bytes{0xF6, 0x05, 0xF0}));
}

INSTANTIATE_TEST_SUITE_P(Families, TwoByteFamily,
                         ::testing::Values(FamilyCase{Family::Pavik, 88, 58}, FamilyCase{Family::Drussel, 76, 42}),
                         [](const auto& testInfo) { return std::string(familyName(testInfo.param.family)); });

}  // namespace
}  // namespace ostrelle::sim::test
