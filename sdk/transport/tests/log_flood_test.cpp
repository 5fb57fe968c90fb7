// A headset that streams what fails the frame checks (a card given the wrong family) or repeats one
// answer without end: the log and the page get each kind of line once, then at most once a second
// with a count, and every frame that passes the checks still comes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_listener.hpp"
#include "ostrelle_sim/wire.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "protocols/motion_eeg_packet.hpp"
#include "protocols/pavik_data_packet.hpp"
#include "protocols/protocol_drussel.hpp"
#include "protocols/protocol_pavik.hpp"
#include "records/connection.hpp"
#include "records/received_chunk.hpp"

namespace ostrelle::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
constexpr const char* kDeviceId = "00:1A:7D:DA:71:13";
constexpr std::size_t kFourMebibytes = 4 << 20;

// Feeds the stream to the listener in 1024-byte receives, as the RFCOMM reader hands them on.
void feed(Listener& listener, Connection& connection, const Bytes& stream) {
    ReceiveBuffer buffer;
    std::int64_t time = 17'000'000'000'000'000;
    for (std::size_t at = 0; at < stream.size(); at += 1024) {
        const auto end = stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + 1024));
        time += 20'000;
        listener.processReceiveBuffer(ReceivedChunk{time, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at), end)},
                                      buffer, connection);
    }
}

std::size_t loggedBytes(const ostrelle_test::LogCapture& log) {
    std::size_t bytes = 0;
    for (const auto& line : log.lines()) bytes += line.message.size() + 1;
    return bytes;
}

// Seconds the work took, rounded up: the bound of lines a once-a-second rule allows.
std::int64_t secondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count() + 1;
}

TEST(LogFlood, AnotherFamilysStreamLogsEachRefusalOnceASecondAndLosesNoGoodFrame) {
    auto& log = ostrelle_test::installLogCapture();
    log.clear();
    // Main-model frames on a card set to the 12-channel family, with one good frame of that family
    // after every thousand of them, each carrying its own number.
    Bytes stream;
    std::int32_t goodFrames = 0;
    for (std::uint32_t n = 0; stream.size() < kFourMebibytes; ++n) {
        sim::wire::StrovaFrame foreign;
        foreign.counter = static_cast<std::uint8_t>(n);
        const Bytes bytes = sim::wire::encode(foreign);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        if (n % 1000 == 999) {
            sim::wire::PavikFrame good;
            good.timestampOffset = ++goodFrames;
            const Bytes frame = sim::wire::encode(good);
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
    }
    std::vector<std::int32_t> numbers;
    std::int64_t seconds = 0;
    {
        FakeListener listener(std::make_shared<ProtocolPavik>());
        Connection connection(ConnectionStatus::Connected, kDeviceId, {});
        const auto start = Clock::now();
        feed(listener, connection, stream);
        seconds = secondsSince(start);
        for (const auto& packet : listener.packets()) {
            if (const auto* pavik = dynamic_cast<const ProtocolPavikDataPacket*>(packet.get()))
                numbers.push_back(pavik->timestampOffset);
        }
    }
    std::vector<std::int32_t> expected;
    for (std::int32_t n = 1; n <= goodFrames; ++n) expected.push_back(n);
    EXPECT_EQ(numbers, expected);

    // Every refusal kept its first line as it is worded, and the count of the held-back ones was
    // written when the decoder went; the whole log stays small.
    EXPECT_TRUE(log.contains("Invalid data length byte."));
    EXPECT_TRUE(log.contains("Buffer doesn't start with data sync byte, discarding 1 byte"));
    const auto messages = log.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& line) {
        return line.rfind("Invalid data length byte. (", 0) == 0 &&
               line.find(" more since the last time it was logged)") != std::string::npos;
    }));
    EXPECT_LT(log.lines().size(), static_cast<std::size_t>(40 * seconds)) << loggedBytes(log) << " bytes";
    EXPECT_LT(loggedBytes(log), static_cast<std::size_t>(8 * 1024 * seconds));
}

TEST(LogFlood, AnswersRepeatedWithoutEndRaiseANoticeASecondAtMost) {
    auto& log = ostrelle_test::installLogCapture();
    log.clear();
    ostrelle_test::RecordedCallbacks::instance().clear();
    const Bytes getClockAnswer{0xF6, 0x02, 0xF1, 0x65, 0x53, 0xF1, 0x00, 0x00, 0x00};
    Bytes stream;
    while (stream.size() < kFourMebibytes) stream.insert(stream.end(), getClockAnswer.begin(), getClockAnswer.end());

    FakeListener listener(std::make_shared<ProtocolPavik>());
    listener.initializeCommandEventHandler(kDeviceId);
    Connection connection(ConnectionStatus::Connected, kDeviceId, {});
    const auto start = Clock::now();
    feed(listener, connection, stream);
    const std::int64_t seconds = secondsSince(start);

    const auto notices = ostrelle_test::RecordedCallbacks::instance().callsTo("on_notification");
    ASSERT_GE(notices.size(), 1u);
    EXPECT_LE(notices.size(), static_cast<std::size_t>(seconds + 1));
    EXPECT_NE(notices[0].text.find(R"("message":"Get clock response: )"), std::string::npos) << notices[0].text;
    EXPECT_TRUE(log.contains("Detected get clock response"));
    EXPECT_LT(log.lines().size(), static_cast<std::size_t>(40 * seconds)) << loggedBytes(log) << " bytes";
}

// A junk stream runs the length byte through every value: the line about it shows the byte it got, yet
// all of them are one kind of line, written once a second with the count of those held back, as a line
// without a value is.
TEST(LogFlood, WrongLengthBytesAreLimitedTogetherWhateverByteTheyShow) {
    using RefusalClock = RepeatGate::Clock;
    using ClockSource = std::function<RefusalClock::time_point()>;
    const struct {
        const char* family;
        std::function<std::unique_ptr<QuorvaneProtocol>(ClockSource)> make;
        Bytes frame;  // a good frame of the family
        std::string first;
        std::string nextSecond;
    } table[] = {
        {"drussel", [](ClockSource now) { return std::make_unique<ProtocolDrussel>(std::move(now)); },
         sim::wire::encode(sim::wire::DrusselFrame{}), "Invalid data length byte. Expected: 74 (0x4A), Got: 0 (0x00)",
         "Invalid data length byte. Expected: 74 (0x4A), Got: 17 (0x11) (254 more since the last time it was logged)"},
        {"pavik", [](ClockSource now) { return std::make_unique<ProtocolPavik>(std::move(now)); },
         sim::wire::encode(sim::wire::PavikFrame{}), "Invalid data length byte.",
         "Invalid data length byte. (254 more since the last time it was logged)"},
    };
    auto& log = ostrelle_test::installLogCapture();
    for (const auto& row : table) {
        SCOPED_TRACE(row.family);
        log.clear();
        RefusalClock::time_point now{};
        std::size_t decoded = 0;
        {
            const auto protocol = row.make([&now] { return now; });
            Connection connection(ConnectionStatus::Connected, kDeviceId, {});
            const auto feed = [&](unsigned lengthByte) {
                Bytes frame = row.frame;
                frame[1] = static_cast<std::uint8_t>(lengthByte);
                std::shared_ptr<Packet> packet;
                if (protocol->parsePacket(frame, packet, connection, ReceivedChunk{17'000'000'000'000'000, {}}))
                    ++decoded;
            };
            // Every value in one second: one line for the 255 wrong ones.
            for (unsigned lengthByte = 0; lengthByte < 256; ++lengthByte) feed(lengthByte);
            EXPECT_EQ(log.messages(), std::vector<std::string>{row.first});
            // The next second: the first wrong one is written with the count; two more are held back.
            now += std::chrono::seconds(1);
            for (unsigned lengthByte : {0x11u, 0x12u, 0xFFu}) feed(lengthByte);
        }
        EXPECT_EQ(decoded, 1u);  // the frame whose length byte is right
        EXPECT_EQ(log.messages(),
                  (std::vector<std::string>{row.first, row.nextSecond,
                                            "Invalid data length byte. (2 more since the last time it was logged)"}));
    }
}

// Battery answers that each carry another level: the line with the level is written once a second at
// most, every level still reaches the page.
TEST(LogFlood, BatteryLevelsThatKeepChangingAreLoggedOnceASecond) {
    auto& log = ostrelle_test::installLogCapture();
    log.clear();
    ostrelle_test::RecordedCallbacks::instance().clear();
    constexpr int kAnswers = 2000;
    Bytes stream;
    for (int n = 0; n < kAnswers; ++n) {
        const float level = static_cast<float>(n) / 20.0f;
        Bytes answer{0xF6, 0x05, 0xF1, 0, 0, 0, 0};
        std::memcpy(answer.data() + 3, &level, sizeof level);
        stream.insert(stream.end(), answer.begin(), answer.end());
    }
    FakeListener listener(std::make_shared<ProtocolPavik>());
    listener.initializeCommandEventHandler(kDeviceId);
    Connection connection(ConnectionStatus::Connected, kDeviceId, {});
    const auto start = Clock::now();
    feed(listener, connection, stream);
    const std::int64_t seconds = secondsSince(start);

    EXPECT_EQ(ostrelle_test::RecordedCallbacks::instance().callsTo("on_battery_level_update").size(),
              static_cast<std::size_t>(kAnswers));
    const auto messages = log.messages();
    const auto levelLines = std::count_if(messages.begin(), messages.end(), [](const std::string& line) {
        return line.rfind("Battery level parsed: ", 0) == 0;
    });
    EXPECT_TRUE(log.contains("Battery level parsed: 0.000000%"));
    EXPECT_GE(levelLines, 1);
    EXPECT_LE(levelLines, seconds + 1);
}

}  // namespace
}  // namespace ostrelle::test
