// The BlueZ backend where there is nothing to reach: no system bus, no Bluetooth in the kernel. It lists
// nothing, says why once, and never hangs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ostrelle_test/log_capture.hpp"
#include "platform/bluez_bluetooth_platform.hpp"

namespace ostrelle::platform {
namespace {

// Counts line ends, so a last line without a newline is not included.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(BluezUnreachable, WithoutASystemBusTheListIsEmptyAndOneLineSaysWhy) {
    ostrelle_test::LogCapture& log = ostrelle_test::installLogCapture();
    log.clear();
    // An explicit bus address with no socket behind it makes the connection fail even on a machine
    // that has a system bus.
    BluezBluetoothPlatform platform({}, "unix:path=/nonexistent/ostrelle-test/system_bus_socket");
    // Capture starts before the first call and spans all five, so the single line expected below
    // shows that later failures do not repeat the message.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(platform.listDevices().empty());
    EXPECT_TRUE(platform.listDevices().empty());
    EXPECT_TRUE(platform.adapters().empty());
    EXPECT_EQ(platform.radioState(), RadioState::Unavailable);
    EXPECT_FALSE(platform.powerOnRadio());
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineCount(told), 1u) << told;
    EXPECT_NE(told.find("cannot reach the system bus"), std::string::npos) << told;
    EXPECT_NE(told.find("OSTRELLE_BLUETOOTH=sim"), std::string::npos) << told;
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Bluetooth: cannot reach the system bus"), std::string::npos) << messages[0];

    // Listing and powering on report failure through their results; opening a device has to throw
    // instead.
    try {
        platform.openBleDevice(0x020E57000001);
        ADD_FAILURE() << "a device opened without a bus";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), error_code::kDeviceNotConnected);
    }
}

TEST(BluezUnreachable, AKernelWithoutBluetoothRefusesTheRfcommSocketWithItsErrno) {
    // A machine that grants this socket cannot show the refusal, so the test is skipped there,
    // after the probe's descriptor is closed.
    if (const int probe = ::socket(31, SOCK_STREAM, 3); probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "this machine has Bluetooth sockets";
    }
    BluezBluetoothPlatform platform;
    const RfcommConnection connection = platform.connectRfcomm(0x020E57000001, 1);
    // A failed connect does not throw: the errno travels in the returned connection.
    EXPECT_FALSE(connection.connected());
    EXPECT_EQ(connection.error, EAFNOSUPPORT);                           // these machines have no Bluetooth sockets
    // Creating a socket would fail with EAFNOSUPPORT here, so EINVAL shows that the channel is
    // checked first.
    EXPECT_EQ(platform.connectRfcomm(0x020E57000001, 0).error, EINVAL);  // RFCOMM channels are 1 to 30
}

}  // namespace
}  // namespace ostrelle::platform
