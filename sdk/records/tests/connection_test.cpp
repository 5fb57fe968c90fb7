/*
 * Checks the connection record and its status texts. The texts are tested as a two-way mapping,
 * the record for its starting values and its keep-the-first counter, and the status field for
 * reads in one thread while another writes. The tests build their records directly, without a
 * connection table.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "records/connection.hpp"

namespace ostrelle {
namespace {

TEST(ConnectionStatus, HasSixTextsThatNameItBothWays) {
    const std::pair<ConnectionStatus, const char*> statuses[] = {
        {ConnectionStatus::Connecting, "connecting"}, {ConnectionStatus::Connected, "connected"},
        {ConnectionStatus::Recording, "recording"},   {ConnectionStatus::Stopped, "stopped"},
        {ConnectionStatus::Failed, "failed"},         {ConnectionStatus::Disconnected, "disconnected"},
    };
    for (const auto& [status, text] : statuses) {
        EXPECT_EQ(connectionStatusText(status), text);
        EXPECT_EQ(connectionStatusFromText(text), status);
    }
    // Matching is exact: a capital letter or an empty text gives no status instead of a fallback.
    EXPECT_EQ(connectionStatusFromText("Connected"), std::nullopt);
    EXPECT_EQ(connectionStatusFromText(""), std::nullopt);
}

TEST(Connection, StartsEmptyAndKeepsTheFirstHardwareCounter) {
    Connection connection(ConnectionStatus::Connecting, "00:11:22:33:44:55", ConnectOptions{});
    EXPECT_EQ(connection.status.load(), ConnectionStatus::Connecting);
    EXPECT_EQ(connection.deviceId, "00:11:22:33:44:55");
    EXPECT_EQ(connection.recordingStart.load(), 0);
    EXPECT_EQ(connection.firstHardwareCounter(), std::nullopt);

    connection.rememberFirstHardwareCounter(0);
    // Zero is a real counter value, so storing it must count as set; a test for nonzero would let
    // 200 replace it.
    connection.rememberFirstHardwareCounter(200);
    EXPECT_EQ(connection.firstHardwareCounter(), std::optional<std::uint8_t>(0));

    connection.recordingStart = 12345;
    connection.resetRecordingStart();
    EXPECT_EQ(connection.recordingStart.load(), 0);
}

TEST(Connection, StatusCanBeReadWhileAnotherThreadChangesIt) {
    Connection connection(ConnectionStatus::Connected, "id", ConnectOptions{});
    std::atomic<bool> running{true};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            // Even i gives Stopped and odd i Recording, so the last write, i = 19999, leaves
            // Recording.
            connection.status = i % 2 ? ConnectionStatus::Recording : ConnectionStatus::Stopped;
        }
        running = false;
    });
    std::set<std::string> seen;
    while (running.load()) seen.insert(std::string(connectionStatusText(connection.status.load())));
    writer.join();
    // The initial "connected" may be seen before the first write; the set may also be empty if the
    // writer ends before the first read.
    for (const auto& text : seen) EXPECT_TRUE(text == "connected" || text == "recording" || text == "stopped") << text;
}

}  // namespace
}  // namespace ostrelle
