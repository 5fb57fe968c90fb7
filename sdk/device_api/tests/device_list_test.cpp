// The device list: one record per platform device with the SDK's own knowledge of it, and the
// recording folders the same manager makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "device_api/device_list.hpp"
#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "platform/sim_bluetooth_platform.hpp"
#include "records/connection_table.hpp"

namespace ostrelle {
namespace {

// The name is taken as a std::string, not a C string, so that a test can pass a zero byte or
// broken UTF-8 inside it.
sim::HeadsetConfig headset(std::uint64_t address, std::string name, bool osConnected) {
    sim::HeadsetConfig config;
    config.address = address;
    config.name = std::move(name);
    config.osConnected = osConnected;
    return config;
}

TEST(DeviceList, RecordsCarryTheSdksKnowledgeOfEachDevice) {
    ostrelle_test::installLogCapture();
    ostrelle_test::TempDir folder;
    // The lengths 8 and 6 are given explicitly. Without the 6, the third name would end at its
    // zero byte before it ever reached the simulator, and the test would not show that the list
    // does the cutting.
    sim::Simulator simulator(sim::SimulatorConfig{{headset(0x001A7DDA7113, "Strova Tessel", true),
                                                   headset(0xAABBCCDDEEFF, std::string("Str\xC3\x28va\xFF", 8), false),
                                                   headset(0x000000000001, std::string("Pav\0ik", 6), true)}},
                             folder.path().string());
    simulator.start();
    // The platform gets the same folder as the simulator, which has already been started.
    auto platform = std::make_shared<platform::SimBluetoothPlatform>(folder.path().string());

    WindowsDeviceManager unknowing({}, platform);
    // The address is written as six bytes, highest first, in upper-case hex with leading zeros, so
    // 0x000000000001 becomes 00:00:00:00:00:01. In the second name \xC3 needs a continuation byte,
    // but \x28 is "(", so \xC3 is replaced and the bracket stays; the final \xFF is replaced too.
    EXPECT_EQ(unknowing.getDevices(),
              (std::vector<DeviceInfo>{
                  {"00:1A:7D:DA:71:13", "Strova Tessel", "disconnected", "ProtocolDrussel", "", "Connected"},
                  {"AA:BB:CC:DD:EE:FF", "Str\xEF\xBF\xBD(va\xEF\xBF\xBD", "disconnected", "ProtocolDrussel", "",
                   "Not Connected"},
                  {"00:00:00:00:00:01", "Pav", "disconnected", "ProtocolDrussel", "", "Connected"},
              }));

    // Each function knows one device, and a different one. An empty answer has to fall back to
    // "disconnected" or ProtocolDrussel for that field alone.
    DeviceKnowledge knowledge;
    knowledge.connectionStatus = [](const std::string& id) -> std::optional<ConnectionStatus> {
        if (id == "AA:BB:CC:DD:EE:FF") return ConnectionStatus::Recording;
        return std::nullopt;
    };
    knowledge.chosenProtocol = [](const std::string& id) -> std::optional<std::string> {
        if (id == "00:1A:7D:DA:71:13") return "ProtocolStrova";
        return std::nullopt;
    };
    WindowsDeviceManager knowing(knowledge, platform);
    const auto devices = knowing.getDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].status, "disconnected");
    EXPECT_EQ(devices[0].protocol, "ProtocolStrova");
    EXPECT_EQ(devices[1].status, "recording");
    EXPECT_EQ(devices[1].protocol, "ProtocolDrussel");

    // The same manager must now list nothing, so devices from the earlier call may not be kept.
    simulator.stop();
    EXPECT_TRUE(knowing.getDevices().empty());
}

// Without injected knowledge the status comes from the process's connections table.
TEST(DeviceList, StatusComesFromTheConnectionsTable) {
    ostrelle_test::installLogCapture();
    ostrelle_test::TempDir folder;
    // The first headset is not connected in the operating system, yet it is the one given records
    // below: the status comes from the table, whatever the system says.
    sim::Simulator simulator(
        sim::SimulatorConfig{{headset(0x001A7DDA7113, "Strova Tessel", false), headset(0x001A7DDA7114, "Pavik", true)}},
        folder.path().string());
    simulator.start();
    WindowsDeviceManager manager({}, std::make_shared<platform::SimBluetoothPlatform>(folder.path().string()));
    auto& table = ConnectionTable::instance();

    // The list is fetched anew on each call, so every change to the table is seen. Both returns
    // must be std::string, since the lambda's return type is deduced.
    const auto statusOf = [&](const std::string& id) {
        for (const auto& device : manager.getDevices()) {
            if (device.id == id) return device.status + "/" + device.protocol;
        }
        return std::string("absent");
    };
    const std::pair<ConnectionStatus, const char*> statuses[] = {{ConnectionStatus::Connecting, "connecting"},
                                                                 {ConnectionStatus::Connected, "connected"},
                                                                 {ConnectionStatus::Recording, "recording"},
                                                                 {ConnectionStatus::Stopped, "stopped"},
                                                                 {ConnectionStatus::Failed, "failed"}};
    for (const auto& [status, text] : statuses) {
        ASSERT_TRUE(table.insert(std::make_unique<Connection>(status, "00:1A:7D:DA:71:13", ConnectOptions{})));
        EXPECT_EQ(statusOf("00:1A:7D:DA:71:13"), std::string(text) + "/ProtocolDrussel");
        // The second headset has no record and must stay disconnected while its neighbour changes.
        EXPECT_EQ(statusOf("00:1A:7D:DA:71:14"), "disconnected/ProtocolDrussel");
        // Taking the record out lets the next status start from an empty table, and the check
        // after the loop shows that the device then reads as disconnected again.
        table.extract("00:1A:7D:DA:71:13");
    }
    EXPECT_EQ(statusOf("00:1A:7D:DA:71:13"), "disconnected/ProtocolDrussel");
}

TEST(DeviceList, InvalidUtf8BecomesReplacementCharacters) {
    // These three bytes are U+FFFD, the replacement character, in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    // The number of replacements depends on how far a sequence was valid. E2 82 is a correct
    // beginning, so both bytes share one. In ED A0 80 the A0 may not follow ED, so the sequence
    // breaks at once and each byte gets its own, three in all. C0 can never begin a character, and
    // 90 may not follow F4.
    const std::pair<std::string, std::string> cases[] = {
        {"Strova Tessel", "Strova Tessel"},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"Str\xC3\x28va", "Str" + r + "(va"},
        {"end\xE2\x82", "end" + r},           // a sequence cut short is one replacement
        {"\xC0\xAF", r + r},                  // overlong form
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {"\x80", r},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(toValidUtf8(bytes), expected);
}

TEST(DeviceList, CreateDirectoryMakesMissingFoldersOnly) {
    auto& log = ostrelle_test::installLogCapture();
    ostrelle_test::TempDir scratch;
    WindowsDeviceManager manager;

    log.clear();
    // Three levels are missing, but the call logs one message, not one for each level.
    manager.createDirectory((scratch / "a/b/c").string());
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "a/b/c"));
    EXPECT_EQ(log.count("Creating directory"), 1u);

    log.clear();
    manager.createDirectory((scratch / "a/b").string());  // an existing folder
    std::ofstream(scratch / "file") << "x";
    manager.createDirectory((scratch / "file").string());  // a file counts as present
    // The link's target does not exist, so a check that followed the link would find nothing there
    // and try to create the folder.
    std::filesystem::create_symlink(scratch / "nowhere", scratch / "link");
    manager.createDirectory((scratch / "link").string());  // so does a dangling link
    // One check covers the three calls since the log was cleared: a path that is already present
    // is left alone in silence.
    EXPECT_TRUE(log.messages().empty());

    manager.createDirectory((scratch / "trailing/").string());
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "trailing"));

    // A file in the way of a parent folder.
    EXPECT_THROW(manager.createDirectory((scratch / "file/below").string()), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace ostrelle
