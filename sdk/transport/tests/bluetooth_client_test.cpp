// The RFCOMM client against a headset played by hand over a socket pair: channel order, responses
// among noise and split over receives, peers that close, closing while threads are blocked, and
// senders that never interleave.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "ostrelle_test/log_capture.hpp"
#include "scripted_platform.hpp"
#include "transport/bluetooth_address.hpp"
#include "transport/bluetooth_client.hpp"
#include "transport/command_bytes.hpp"
#include "transport/gaia_responses.hpp"

namespace ostrelle::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
constexpr const char* kDeviceId = "00:1A:7D:DA:71:13";
const Bytes kBatteryAnswer{0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x14, 0xF1, 0x57};

void writeAll(int descriptor, const Bytes& bytes) {
    ASSERT_EQ(::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}
// Reads exactly n bytes from the headset's end (bounded wait).
Bytes readExactly(int descriptor, std::size_t n) {
    Bytes bytes(n);
    std::size_t got = 0;
    while (got < n) {
        pollfd entry{descriptor, POLLIN, 0};
        if (::poll(&entry, 1, 10'000) != 1) break;
        const ssize_t r = ::recv(descriptor, bytes.data() + got, n - got, 0);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    return bytes;
}

TEST(BluetoothAddress, ParsesEveryWrittenFormAndFormatsUpperCase) {
    ostrelle_test::installLogCapture();
    for (const char* text : {"00:1A:7D:DA:71:13", "00-1a-7d-da-71-13", "001A7DDA7113", "1A:7D:DA:71:13"}) {
        EXPECT_EQ(parseBluetoothAddress(text), 0x001A7DDA7113u) << text;
    }
    EXPECT_EQ(parseBluetoothAddress("11:22:33:44:55:66:77:88:99"), 0x2233445566778899u);  // surplus digits drop out
    EXPECT_EQ(formatBluetoothAddress(0x001A7DDA7113), "00:1A:7D:DA:71:13");
    for (const char* bad : {"G0:1A:7D:DA:71:13", "00:1A:7D:DA:71:1g", "00 1A"}) {
        try {
            parseBluetoothAddress(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid character in Bluetooth address");
        }
    }
}

TEST(GaiaResponses, MatchingAndSuccess) {
    const Bytes other{0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x15, 0xF1, 0x57};  // differs in byte 7 only
    EXPECT_FALSE(responseMatchesCommand(GET_BATTERY_LEVEL_COMMAND, other));
    EXPECT_TRUE(responseMatchesCommand(GET_BATTERY_LEVEL_COMMAND, kBatteryAnswer));
    const Bytes firmware{0xFF, 0x03, 0x00, 0x06, 0x00, 0x1D, 0x99, 0x99, 0x31, 0x2E, 0x34};
    EXPECT_TRUE(responseMatchesCommand(GET_FIRMWARE_VERSION_COMMAND, firmware));  // vendor id alone decides
    EXPECT_TRUE(isResponseSuccessful(firmware));
    EXPECT_FALSE(isResponseSuccessful(Bytes{0xFF, 0x03, 0x00, 0x00, 0x09, 0x9A, 0x03, 0x14}));
    EXPECT_FALSE(isResponseSuccessful(Bytes{0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x14, 0xF0}));
}

// FF 03 followed by n bytes of filler.
Bytes pairAnd(std::size_t n) {
    Bytes bytes{0xFF, 0x03};
    bytes.insert(bytes.end(), n, 0x11);
    return bytes;
}
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

TEST(GaiaResponses, ResponsesRunToTheNextPairAndAShortTailWaits) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::size_t> frameSizes;
        std::size_t consumed;
    };
    const std::vector<Case> cases{
        {"eight bytes are not yet a response", pairAnd(6), {}, 0},
        {"two responses", joined({pairAnd(10), pairAnd(7)}), {12, 9}, 21},
        {"a second pair with too few bytes after it waits", joined({pairAnd(10), pairAnd(6)}), {12}, 12},
        {"noise before a response is skipped", joined({Bytes{0xAA, 0x3C, 0x03}, pairAnd(8)}), {10}, 13},
        {"noise alone leaves only its last eight bytes", Bytes(20, 0x42), {}, 12},
        {"a response runs to the end of what arrived", pairAnd(30), {32}, 32},
        {"a pair in the last two bytes still ends a response", joined({pairAnd(9), Bytes{0xFF, 0x03}}), {11}, 11},
    };
    for (const auto& c : cases) {
        const ResponseFrames split = splitResponseFrames(c.bytes);
        std::vector<std::size_t> sizes;
        for (const auto frame : split.frames) sizes.push_back(frame.size());
        EXPECT_EQ(sizes, c.frameSizes) << c.what;
        EXPECT_EQ(split.consumed, c.consumed) << c.what;
    }
}

TEST(BluetoothClient, ScansChannelsInTheirOrderAndReportsAFailedScan) {
    auto& log = ostrelle_test::installLogCapture();
    auto platform = std::make_shared<ScriptedPlatform>(std::set<int>{}, quickTimings());
    BluetoothClient client(platform);
    log.clear();
    EXPECT_FALSE(client.openCommandChannel(kDeviceId));
    std::vector<int> allCommandChannels;
    for (int channel = 1; channel <= 30; ++channel) allCommandChannels.push_back(channel);
    EXPECT_EQ(platform->attempts(), allCommandChannels);
    EXPECT_EQ(log.count("Connect failed on channel, error: " + std::to_string(ECONNREFUSED)), 30u);
    EXPECT_TRUE(log.contains("Unable to initiate Raw connection after trying provided channels"));
    EXPECT_EQ(platform->addresses().front(), 0x001A7DDA7113u);

    auto dataPlatform = std::make_shared<ScriptedPlatform>(std::set<int>{6}, quickTimings());
    BluetoothClient dataClient(dataPlatform);
    EXPECT_TRUE(dataClient.openDataChannel(kDeviceId, [](const std::uint8_t*, std::int32_t) {}, {}));
    EXPECT_EQ(dataPlatform->attempts(), (std::vector<int>{25, 1, 6}));
    EXPECT_FALSE(dataClient.openDataChannel(kDeviceId, [](const std::uint8_t*, std::int32_t) {}, {9, 8}));
    EXPECT_THROW(dataClient.openDataChannel("00:1A:7D:DA:71:1Z", {}, {6}), std::invalid_argument);
}

// Waits until the client has read everything written to the headset's end, so the next write
// arrives in a receive of its own.
void waitUntilRead(int headset) {
    for (int outstanding = 1; outstanding > 0;) {
        ASSERT_EQ(::ioctl(headset, SIOCOUTQ, &outstanding), 0);
        if (outstanding > 0) std::this_thread::sleep_for(100us);
    }
}

// What the headset sends after the command, one write per receive; byte 3 of a response plays no
// part in where it ends.
TEST(BluetoothClient, FramesResponsesOverTheBytesGatheredAcrossReceives) {
    const Bytes eegModeAnswer{0xFF, 0x03, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x49, 0xF1, 0x01};
    const Bytes batteryLong{0xFF, 0x03, 0x00, 0x04, 0x09, 0x9A, 0x03, 0x14, 0xF1, 0x57, 0x01, 0x02};
    const Bytes otherAnswer{0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x15, 0xF1, 0x11};
    const auto slice = [](const Bytes& bytes, std::size_t from, std::size_t to) {
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(to));
    };
    const auto withByte3 = [](Bytes bytes, std::uint8_t value) {
        bytes[3] = value;
        return bytes;
    };
    struct Case {
        const char* what;
        const Bytes& command;
        std::vector<Bytes> writes;
        CommandResult expected;
    };
    const std::vector<Case> cases{
        {"byte 3 agrees with the bytes sent", GET_BATTERY_LEVEL_COMMAND, {kBatteryAnswer}, kBatteryAnswer},
        {"byte 3 smaller than the bytes sent", GET_EEG_MODE_COMMAND, {eegModeAnswer}, eegModeAnswer},
        {"byte 3 larger than the bytes sent",
         GET_BATTERY_LEVEL_COMMAND,
         {withByte3(kBatteryAnswer, 0x30)},
         withByte3(kBatteryAnswer, 0x30)},
        {"split 5 + 5",
         GET_BATTERY_LEVEL_COMMAND,
         {slice(kBatteryAnswer, 0, 5), slice(kBatteryAnswer, 5, 10)},
         kBatteryAnswer},
        {"split 3 + 6 + 1 after noise",
         GET_BATTERY_LEVEL_COMMAND,
         {joined({Bytes{0xAA, 0x3C}, slice(kBatteryAnswer, 0, 3)}), slice(kBatteryAnswer, 3, 9),
          slice(kBatteryAnswer, 9, 10)},
         slice(kBatteryAnswer, 0, 9)},
        // Nine bytes are a whole response: it is taken as it stands and the rest is left behind.
        {"split 9 + 3",
         GET_BATTERY_LEVEL_COMMAND,
         {slice(batteryLong, 0, 9), slice(batteryLong, 9, 12)},
         slice(batteryLong, 0, 9)},
        {"another answer first, in one receive",
         GET_BATTERY_LEVEL_COMMAND,
         {joined({otherAnswer, batteryLong})},
         batteryLong},
        {"our answer first, in one receive",
         GET_BATTERY_LEVEL_COMMAND,
         {joined({batteryLong, otherAnswer})},
         batteryLong},
    };
    for (const auto& c : cases) {
        ostrelle_test::installLogCapture();
        platform::PlatformTimings timings = quickTimings();
        timings.commandResponseWait = 30s;  // a missed response fails the case instead of timing out quietly
        auto platform = std::make_shared<ScriptedPlatform>(std::set<int>{1}, timings);
        BluetoothClient client(platform);
        ASSERT_TRUE(client.openCommandChannel(kDeviceId));
        const int headset = platform->peer(1);
        std::thread answer([&] {
            EXPECT_EQ(readExactly(headset, c.command.size()), c.command) << c.what;
            for (std::size_t i = 0; i < c.writes.size(); ++i) {
                writeAll(headset, c.writes[i]);
                if (i + 1 < c.writes.size()) waitUntilRead(headset);
            }
        });
        const auto started = std::chrono::steady_clock::now();
        const auto response = client.sendCommand(c.command);
        answer.join();
        EXPECT_EQ(response, c.expected) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - started, timings.commandResponseWait) << c.what;
    }
}

// A channel the headset closes is a lost link: a command waiting on the command channel ends at once,
// sends on a closed channel fail without SIGPIPE, and the reader reports the loss once and ends,
// whichever of the two channels went.
TEST(BluetoothClient, AChannelClosedByTheHeadsetEndsTheWaitAndIsALostLink) {
    auto& log = ostrelle_test::installLogCapture();
    platform::PlatformTimings timings = quickTimings();
    // Far longer than the test needs: without the closed-peer check the wait runs out and the log says so.
    timings.commandResponseWait = 30s;
    timings.readerWait = 1h;         // the reader sees a closed channel because it watches for it, not by its time
    timings.readerGatherPause = 1h;  // likewise while it lets frames gather after a delivery
    auto platform = std::make_shared<ScriptedPlatform>(std::set<int>{1, 6}, timings);
    BluetoothClient client(platform);
    ASSERT_TRUE(client.openCommandChannel(kDeviceId));
    std::atomic<int> chunks{0};
    std::atomic<int> lost{0};
    ASSERT_TRUE(client.openDataChannel(
        kDeviceId, [&](const std::uint8_t*, std::int32_t) { ++chunks; }, {6}, [&] { ++lost; }));

    // The command channel closed while a command waits for its answer.
    std::thread headset([&] {
        readExactly(platform->peer(1), GET_CLOCK_COMMAND.size());
        platform->closePeer(1);
    });
    log.clear();
    EXPECT_FALSE(client.sendCommand(GET_CLOCK_COMMAND));
    headset.join();
    EXPECT_TRUE(log.contains("Command channel closed by peer"));
    EXPECT_FALSE(log.contains("Error: No response received within timeout."));
    // Writing to the closed peer fails without SIGPIPE (which would end this test program).
    EXPECT_FALSE(client.sendCommand(GET_CLOCK_COMMAND));
    while (lost.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(client.closeAllChannels());
    EXPECT_EQ(lost.load(), 1);

    // The data channel closed while it streams.
    BluetoothClient dataOnly(platform);
    ASSERT_TRUE(dataOnly.openDataChannel(
        kDeviceId, [&](const std::uint8_t*, std::int32_t) { ++chunks; }, {6}, [&] { ++lost; }));
    writeAll(platform->peer(6), {0xAA});
    // Streaming goes true only after the callback ran: waiting for the count alone could close the
    // peer before the flag is set, and the loop below would not see the reader end.
    while (!dataOnly.isStreaming()) std::this_thread::yield();
    EXPECT_EQ(chunks.load(), 1);
    platform->closePeer(6);
    // The reader clears the streaming flag before it reports the loss, and a close that starts in
    // between is an orderly end (nothing reported): wait for the report itself.
    while (lost.load() < 2) std::this_thread::yield();
    EXPECT_FALSE(dataOnly.isStreaming());
    EXPECT_FALSE(dataOnly.sendCommandViaDataChannel(ESP32_GET_BATTERY_LEVEL_COMMAND));
    EXPECT_TRUE(dataOnly.closeAllChannels());
    EXPECT_TRUE(log.contains("Data channel closed by peer"));
    EXPECT_EQ(lost.load(), 2);
}

TEST(BluetoothClient, CloseWakesBlockedThreadsAndNoCallbackRunsAfterIt) {
    ostrelle_test::installLogCapture();
    platform::PlatformTimings timings = quickTimings();
    timings.readerWait = 1h;           // the reader only wakes because the socket is shut down
    timings.commandResponseWait = 1h;  // likewise the command waiting for its answer
    auto platform = std::make_shared<ScriptedPlatform>(std::set<int>{1, 25}, timings);
    BluetoothClient client(platform);
    ASSERT_TRUE(client.openCommandChannel(kDeviceId));
    std::atomic<bool> closed{false};
    std::atomic<int> lateCallbacks{0};
    std::atomic<int> chunks{0};
    std::atomic<int> lost{0};
    ASSERT_TRUE(client.openDataChannel(
        kDeviceId,
        [&](const std::uint8_t*, std::int32_t) {
            if (closed.load()) ++lateCallbacks;
            ++chunks;
        },
        {25}, [&] { ++lost; }));

    // The headset streams until its end fails.
    const int dataPeer = platform->peer(25);
    std::thread streamer([dataPeer] {
        const Bytes frame(63, 0xAA);
        while (::send(dataPeer, frame.data(), frame.size(), MSG_NOSIGNAL) > 0) std::this_thread::sleep_for(100us);
    });
    while (chunks.load() < 3) std::this_thread::yield();

    CommandResult waiting = std::vector<std::uint8_t>{};
    std::thread commander([&] { waiting = client.sendCommand(GET_EEG_MODE_COMMAND); });
    readExactly(platform->peer(1), GET_EEG_MODE_COMMAND.size());  // the command is out and awaits its answer

    EXPECT_TRUE(client.closeAllChannels());
    closed.store(true);
    commander.join();
    EXPECT_FALSE(waiting);
    EXPECT_FALSE(client.isStreaming());
    streamer.join();
    EXPECT_EQ(lateCallbacks.load(), 0);
    EXPECT_EQ(lost.load(), 0) << "our own close taken for a lost link";
    EXPECT_FALSE(client.sendCommandViaDataChannel(ESP32_GET_BATTERY_LEVEL_COMMAND));
}

// A reader waiting on a quiet channel (its wait far longer than any test) and a command waiting for
// an answer that never comes both end when the channels close: without the wake-up this test hangs.
TEST(BluetoothClient, CloseEndsAReaderBlockedOnAQuietChannel) {
    auto& log = ostrelle_test::installLogCapture();
    platform::PlatformTimings timings = quickTimings();
    timings.readerWait = 1h;
    timings.readerGatherPause = 1h;
    timings.commandResponseWait = 1h;
    timings.commandPollPause = 1h;
    auto platform = std::make_shared<ScriptedPlatform>(std::set<int>{1, 25}, timings);
    BluetoothClient client(platform);
    ASSERT_TRUE(client.openCommandChannel(kDeviceId));
    std::atomic<int> chunks{0};
    ASSERT_TRUE(client.openDataChannel(kDeviceId, [&](const std::uint8_t*, std::int32_t) { ++chunks; }, {25}));
    writeAll(platform->peer(25), {0xAA, 0x01});
    while (!client.isStreaming()) std::this_thread::yield();  // the reader is back in its wait

    CommandResult waiting = std::vector<std::uint8_t>{};
    std::thread commander([&] { waiting = client.sendCommand(GET_BATTERY_LEVEL_COMMAND); });
    readExactly(platform->peer(1), GET_BATTERY_LEVEL_COMMAND.size());

    EXPECT_TRUE(client.closeAllChannels());
    commander.join();
    EXPECT_FALSE(waiting);
    EXPECT_FALSE(client.isStreaming());
    EXPECT_GE(chunks.load(), 1);
    EXPECT_TRUE(log.contains("Data thread finished"));
    EXPECT_FALSE(log.contains("Error: No response received within timeout."));
}

TEST(BluetoothClient, TwoSendersNeverInterleaveTheirBytes) {
    ostrelle_test::installLogCapture();
    auto platform = std::make_shared<ScriptedPlatform>(std::set<int>{6}, quickTimings());
    BluetoothClient client(platform);
    ASSERT_TRUE(client.openDataChannel(kDeviceId, [](const std::uint8_t*, std::int32_t) {}, {6}));
    const int headset = platform->peer(6);
    // A small receive buffer on the headset's side forces every large send to go out in parts.
    const int small = 4096;
    ::setsockopt(headset, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

    constexpr std::size_t kCommandSize = 64 * 1024;
    constexpr int kCommandsPerSender = 32;
    auto sender = [&](std::uint8_t mark) {
        const Bytes command(kCommandSize, mark);
        for (int i = 0; i < kCommandsPerSender; ++i) EXPECT_TRUE(client.sendCommandViaDataChannel(command));
    };
    std::thread first(sender, std::uint8_t{0xA1});
    std::thread second(sender, std::uint8_t{0xB2});
    const Bytes received = readExactly(headset, 2 * kCommandsPerSender * kCommandSize);
    first.join();
    second.join();
    ASSERT_EQ(received.size(), 2 * kCommandsPerSender * kCommandSize);
    for (std::size_t start = 0; start < received.size(); start += kCommandSize) {
        const auto end = received.begin() + static_cast<std::ptrdiff_t>(start + kCommandSize);
        EXPECT_EQ(std::count(received.begin() + static_cast<std::ptrdiff_t>(start), end, received[start]),
                  static_cast<std::ptrdiff_t>(kCommandSize))
            << "command " << start / kCommandSize << " is mixed";
    }
    client.closeAllChannels();
}

}  // namespace
}  // namespace ostrelle::test
