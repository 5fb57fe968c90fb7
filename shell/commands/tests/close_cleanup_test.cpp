// Closing the main window stops recordings and detaches headsets, in list order, with its lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/close_cleanup.hpp"
#include "commands/device_list_reader.hpp"

namespace ostrelle::shell {
namespace {

// Devices with scripted answers; records the calls made.
struct ScriptedDevices {
    std::vector<Device> devices = {};
    std::string stopFailure = {};        // thrown by stopRecording when not empty
    std::string disconnectFailure = {};  // thrown by disconnect when not empty
    std::vector<std::string> calls = {};

    // Not recorded in calls, so the expected call lists hold just the stops and disconnects.
    std::vector<Device> getDevices() { return devices; }
    bool stopRecording(const std::string& id) {
        // Recorded before the failure is thrown, so calls shows attempts and not successes;
        // disconnect does the same.
        calls.push_back("stop " + id);
        if (!stopFailure.empty()) throw CommandError(stopFailure);
        return false;  // false still counts as done
    }
    bool disconnect(const std::string& id) {
        calls.push_back("disconnect " + id);
        if (!disconnectFailure.empty()) throw CommandError(disconnectFailure);
        return true;
    }
};

// Only the id, the name made from it and the status vary. The connection state is empty for all,
// so when one device is skipped and another is not, the status must be what decided it.
Device device(const std::string& id, const std::string& status) {
    return Device{id, "Headset " + id, status, "ProtocolPAVIK", "", "paired"};
}

std::vector<std::string> cleanup(ScriptedDevices& devices) {
    std::vector<std::string> lines;
    // The lines are returned as soon as the call ends, so the cleanup has to do its work and its
    // reporting before it returns. The devices come in by reference so that the test can read
    // their calls afterwards.
    cleanupDevicesOnClose(devices, [&](const std::string& line) { lines.push_back(line); });
    return lines;
}

// Every device with a connection is detached, whatever its status; only a recording one is stopped first.
TEST(CloseCleanup, StopsRecordingsThenDetachesEveryConnectedRecordInListOrder) {
    ScriptedDevices devices{.devices = {device("A", "recording"), device("B", "connecting"), device("C", "connected"),
                                        device("D", "stopped"), device("E", "failed"), device("F", "disconnected")}};
    // A gives three lines, B to E two each and F none, which with the first and last line makes
    // 13. A's stopped line is expected although stopRecording returned false, so a false answer is
    // not treated as a failure.
    EXPECT_EQ(cleanup(devices), (std::vector<std::string>{
                                    "Window close requested, performing device cleanup...",
                                    "Cleaning up device: A (status: recording)",
                                    "Stopped recording for device: A",
                                    "Successfully disconnected device: A",
                                    "Cleaning up device: B (status: connecting)",
                                    "Successfully disconnected device: B",
                                    "Cleaning up device: C (status: connected)",
                                    "Successfully disconnected device: C",
                                    "Cleaning up device: D (status: stopped)",
                                    "Successfully disconnected device: D",
                                    "Cleaning up device: E (status: failed)",
                                    "Successfully disconnected device: E",
                                    "Device cleanup completed, allowing window to close",
                                }));
    // Checked apart from the lines, since a line could be written without its call. A is stopped
    // before it is disconnected, and F gets no call at all.
    EXPECT_EQ(devices.calls, (std::vector<std::string>{"stop A", "disconnect A", "disconnect B", "disconnect C",
                                                       "disconnect D", "disconnect E"}));
}

TEST(CloseCleanup, AFailureIsWrittenAndTheCleanupGoesOn) {
    // Both failures stay set for the whole run, so all three calls throw: the stop and the
    // disconnect of A, then the disconnect of B.
    ScriptedDevices devices{.devices = {device("A", "recording"), device("B", "connected")},
                            .stopFailure = "Failed to stop",
                            .disconnectFailure = "nul byte found in provided data at position: 2"};
    // An error line takes the place of the success line. A is still disconnected after its stop
    // failed, B is still reached after A failed twice, and the closing line is written in spite of
    // the three errors.
    EXPECT_EQ(cleanup(devices), (std::vector<std::string>{
                                    "Window close requested, performing device cleanup...",
                                    "Cleaning up device: A (status: recording)",
                                    "Error stopping recording: Failed to stop",
                                    "Error disconnecting device: nul byte found in provided data at position: 2",
                                    "Cleaning up device: B (status: connected)",
                                    "Error disconnecting device: nul byte found in provided data at position: 2",
                                    "Device cleanup completed, allowing window to close",
                                }));
    EXPECT_EQ(devices.calls, (std::vector<std::string>{"stop A", "disconnect A", "disconnect B"}));
}

// An empty list is not a shortcut: the opening and closing lines are written even when there is
// nothing to detach.
TEST(CloseCleanup, NoDevicesGivesTheFirstAndLastLinesOnly) {
    ScriptedDevices devices;
    EXPECT_EQ(cleanup(devices), (std::vector<std::string>{"Window close requested, performing device cleanup...",
                                                          "Device cleanup completed, allowing window to close"}));
}

}  // namespace
}  // namespace ostrelle::shell
