// The device list of the simulator backend, RFCOMM connect over both backends (BlueZ's through the kernel's
// socket calls, which the preloaded shim puts onto the simulator's channels), and the choice of backend.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "platform/bluetooth_platform.hpp"
#include "platform/bluez_bluetooth_platform.hpp"
#include "platform/sim_bluetooth_platform.hpp"

namespace ostrelle::platform {
namespace {

// Two headsets in a fixed order, which the list test relies on. Only the first turns osConnected
// off; the second keeps the default, which that test expects to read as connected.
sim::SimulatorConfig twoHeadsets() {
    sim::HeadsetConfig strova;
    strova.family = sim::Family::Strova;
    strova.address = 0x001A7DDA7113;
    strova.name = std::string("Str\xC3\x28va", 6);  // not valid UTF-8: passed on as the bytes it is
    strova.osConnected = false;
    sim::HeadsetConfig pavik;
    pavik.family = sim::Family::Pavik;
    pavik.address = 0xAABBCCDDEEFF;
    pavik.name = "Pavik";
    return sim::SimulatorConfig{{strova, pavik}};
}

TEST(DeviceList, ListsTheSimulatedHeadsetsWhileTheSimulatorRunsAndNothingOtherwise) {
    ostrelle_test::TempDir folder;
    // Built before the simulator starts and kept until after it stops, so each listDevices call
    // must look for the simulator afresh instead of remembering an earlier answer.
    SimBluetoothPlatform platform(folder.path().string());
    EXPECT_TRUE(platform.listDevices().empty());

    sim::Simulator simulator(twoHeadsets(), folder.path().string());
    simulator.start();
    const auto devices = platform.listDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].address, 0x001A7DDA7113u);
    EXPECT_EQ(devices[0].name, std::string("Str\xC3\x28va", 6));
    EXPECT_FALSE(devices[0].connected);
    EXPECT_EQ(devices[1].address, 0xAABBCCDDEEFFu);
    EXPECT_EQ(devices[1].name, "Pavik");
    EXPECT_TRUE(devices[1].connected);

    // Changes to a running headset must show in the next list, without a new platform or a
    // restart.
    simulator.headset(0x001A7DDA7113).setOsConnected(true);
    simulator.headset(0x001A7DDA7113).setName("Renamed");
    EXPECT_TRUE(platform.listDevices()[0].connected);
    EXPECT_EQ(platform.listDevices()[0].name, "Renamed");

    simulator.stop();
    EXPECT_TRUE(platform.listDevices().empty());
}

// The parameter picks the backend: true for BlueZ, false for the simulator's own. Both must pass
// the same body.
class RfcommConnect : public testing::TestWithParam<bool> {};

TEST_P(RfcommConnect, GivesAConnectedStreamSocketOrTheReasonItCannot) {
    // Declared before the simulator so that it is destroyed after it; the simulator works in this
    // folder.
    ostrelle_test::TempDir folder;
    sim::Simulator simulator(twoHeadsets(), folder.path().string());
    simulator.start();
    ::setenv("OSTRELLE_SIM_DIR", folder.path().c_str(), 1);  // where the shim finds the channels
    std::unique_ptr<BluetoothPlatform> backend;
    if (GetParam()) backend = std::make_unique<BluezBluetoothPlatform>();
    else backend = std::make_unique<SimBluetoothPlatform>(folder.path().string());
    BluetoothPlatform& platform = *backend;

    RfcommConnection command = platform.connectRfcomm(0x001A7DDA7113, 1);
    ASSERT_TRUE(command.connected());
    const std::uint8_t battery[] = {0xFF, 0x04, 0x00, 0x01, 0x09, 0x9A, 0x03, 0x14, 0xFF};
    // MSG_NOSIGNAL turns a closed peer into a failed send; otherwise SIGPIPE could end the whole
    // test program.
    ASSERT_EQ(::send(command.socket.get(), battery, sizeof battery, MSG_NOSIGNAL),
              static_cast<ssize_t>(sizeof battery));
    std::uint8_t answer[10] = {};
    std::size_t got = 0;
    // A stream socket may hand over the ten bytes in pieces, say 4 and then 6, so reads add up
    // until the buffer is full. A closed connection (0) or an error (-1) stops the test instead of
    // looping forever.
    while (got < sizeof answer) {
        const ssize_t n = ::recv(command.socket.get(), answer + got, sizeof answer - got, 0);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(answer[8], 0xF1);
    EXPECT_EQ(answer[9], 87);

    // A channel refused on a known headset, then an address that no headset has. Only a nonzero
    // error is required, not a particular one.
    for (const auto& [address, channel] :
         std::vector<std::pair<std::uint64_t, int>>{{0x001A7DDA7113, 2}, {0x0000000000AB, 1}}) {
        const RfcommConnection refused = platform.connectRfcomm(address, channel);
        EXPECT_FALSE(refused.connected());
        EXPECT_NE(refused.error, 0);
    }
    // One connection at a time: the busy command channel refuses a second.
    const RfcommConnection second = platform.connectRfcomm(0x001A7DDA7113, 1);
    // The first connection, command, is still open here, and that is what keeps the channel busy.
    // Closing it earlier would take away the reason for this refusal.
    EXPECT_FALSE(second.connected());
    EXPECT_EQ(second.error, ECONNREFUSED);
    ::unsetenv("OSTRELLE_SIM_DIR");
}

// Names the instances Bluez and Sim in test output instead of 1 and 0. GoogleTest needs these
// names to be unique and free of spaces and punctuation.
std::string rfcommBackendName(const testing::TestParamInfo<bool>& backend) { return backend.param ? "Bluez" : "Sim"; }

INSTANTIATE_TEST_SUITE_P(Backends, RfcommConnect, testing::Values(false, true), rfcommBackendName);

// The variables belong to the whole process, so each step sets or clears what it depends on, and
// the test ends with the simulator chosen and no folder set for whatever runs next.
TEST(BackendSelection, BluezUnlessTheEnvironmentAsksForTheSimulator) {
    ostrelle_test::TempDir folder;
    sim::Simulator simulator(twoHeadsets(), folder.path().string());
    simulator.start();

    ::setenv("OSTRELLE_BLUETOOTH", "sim", 1);
    ::setenv("OSTRELLE_SIM_DIR", folder.path().c_str(), 1);
    // Two devices means that the simulator running in the folder was found; the in-process one
    // below has three.
    EXPECT_EQ(makeBluetoothPlatformFromEnvironment()->listDevices().size(), 2u);

    ::unsetenv("OSTRELLE_SIM_DIR");
    // With no folder named, the sim choice brings its own simulator, so no other one needs to be
    // running for these checks.
    const auto inProcess = makeBluetoothPlatformFromEnvironment();
    std::vector<std::string> names;
    for (const auto& device : inProcess->listDevices()) names.push_back(device.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Strova Tessel", "Pavik", "Drussel"}));
    EXPECT_TRUE(inProcess->connectRfcomm(0x020E57000002, 6).connected());
    EXPECT_EQ(inProcess->radioState(), RadioState::Ready);
    // The main model is one dual-mode headset: RFCOMM and Bluetooth LE at the same address.
    EXPECT_TRUE(inProcess->connectRfcomm(0x020E57000001, 1).connected());
    EXPECT_TRUE(inProcess->openBleDevice(0x020E57000001));

    ::unsetenv("OSTRELLE_BLUETOOTH");
    // An unset variable and the value bluez must both lead to the BlueZ backend; the cast gives
    // null for any other class.
    EXPECT_TRUE(dynamic_cast<BluezBluetoothPlatform*>(makeBluetoothPlatformFromEnvironment().get()));
    ::setenv("OSTRELLE_BLUETOOTH", "bluez", 1);
    EXPECT_TRUE(dynamic_cast<BluezBluetoothPlatform*>(makeBluetoothPlatformFromEnvironment().get()));

    ::setenv("OSTRELLE_BLUETOOTH", "bluetooth", 1);
    ::setenv("OSTRELLE_SIM_DIR", folder.path().c_str(), 1);
    // An unknown value falls back to neither backend. The folder of a running simulator is set
    // here, yet the list stays empty and connecting fails.
    const auto unavailable = makeBluetoothPlatformFromEnvironment();
    EXPECT_TRUE(unavailable->listDevices().empty());
    EXPECT_FALSE(unavailable->connectRfcomm(0x001A7DDA7113, 1).connected());
    EXPECT_EQ(unavailable->radioState(), RadioState::Unavailable);
    ::setenv("OSTRELLE_BLUETOOTH", "sim", 1);
    ::unsetenv("OSTRELLE_SIM_DIR");
}

TEST(BackendSelection, TimingsDefaultToTheProductValues) {
    const PlatformTimings timings;
    EXPECT_EQ(timings.commandResponseWait, std::chrono::seconds(10));
    EXPECT_EQ(timings.bleResponseWait, std::chrono::seconds(3));
    // Checks the product, not the two factors: 180 pauses of 1000 ms are 180 seconds.
    EXPECT_EQ(timings.batteryPollPause * timings.batteryPollPauses, std::chrono::minutes(3));
    EXPECT_EQ(hexCode(error_code::kInsufficientEncryption), "8065000f");
    // Codes print as lower-case hex without prefix or padding, so 5 stays one digit.
    EXPECT_EQ(hexCode(0x5), "5");
}

}  // namespace
}  // namespace ostrelle::platform
