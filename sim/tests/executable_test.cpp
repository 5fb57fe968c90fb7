// ostrelle-headset-sim as a program: description file in, where it listens out, serving until SIGTERM.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "frame_checks.hpp"
#include "raw_channel.hpp"
#include "sim_process.hpp"

namespace ostrelle::sim::test {
namespace {

// Starts the simulator as its own process and checks it from outside, by the lines it prints, its
// sockets and its exit code. One test alternates between control requests and a data channel that
// stays open, so that what one side causes shows on the other; the second gives a bad description
// and expects an early exit. A control request opens its own connection, sends one JSON text and
// reads one message back. It yields null when the connection fails, ten seconds pass or the peer
// closes.
nlohmann::json control(const std::string& folder, const nlohmann::json& request) {
    int error = 0;
    UniqueFd fd = link::connectUnix(link::controlSocketPath(folder), SOCK_SEQPACKET, error);
    if (!fd) return nullptr;
    const std::string text = request.dump();
    ::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL);
    std::vector<char> answer(link::kMaxMessage);
    pollfd readable{fd.get(), POLLIN, 0};
    if (::poll(&readable, 1, 10'000) != 1) return nullptr;
    const ssize_t n = ::recv(fd.get(), answer.data(), answer.size(), 0);
    return n > 0 ? nlohmann::json::parse(answer.begin(), answer.begin() + n) : nullptr;
}

TEST(HeadsetSimulatorProgram, ServesTheDescribedHeadsetsUntilTerminated) {
    ostrelle_test::TempDir scratch;
    const std::string folder = (scratch / "sockets").string();
    {
        // The inner block closes the stream at its end, so the whole text is in the file before
        // the process reads it.
        std::ofstream description(scratch / "headsets.json");
        description << R"({"headsets": [
            {"family": "pavik", "address": "00:1A:7D:DA:71:13", "name_bytes": [80, 255, 118], "os_connected": false},
            {"family": "strova", "address": "00:1A:7D:DA:71:14", "name": "Strova Tessel", "rfcomm": false, "ble": true,
             "faults": {"withhold": ["0314"], "drop_every": 3}}]})";
    }
    SimProcess process({"--config", (scratch / "headsets.json").string(), "--socket-dir", folder});
    EXPECT_EQ(process.line(), "OSTRELLE_SIM_DIR=" + folder);
    // The bytes 80, 255, 118 are P, 0xFF and v, which is not valid UTF-8, so the description gives
    // them as numbers and the line carries them raw.
    EXPECT_EQ(process.line(), "pavik 00:1A:7D:DA:71:13 \"P\xFFv\" rfcomm-data=6");
    EXPECT_EQ(process.line(), "strova 00:1A:7D:DA:71:14 \"Strova Tessel\" ble");

    const nlohmann::json list = control(folder, {{"op", "list"}});
    ASSERT_TRUE(list.contains("devices"));
    ASSERT_EQ(list["devices"].size(), 2u);
    EXPECT_EQ(list["devices"][0]["name_bytes"], (std::vector<int>{80, 255, 118}));
    EXPECT_EQ(list["devices"][0]["os_connected"], false);

    // The number is the address 00:1A:7D:DA:71:13 with its first byte highest, and 6 is the
    // channel announced as rfcomm-data.
    auto data = RawChannel::open(link::rfcommSocketPath(folder, 0x001A7DDA7113, 6));
    ASSERT_TRUE(data);
    EXPECT_TRUE(isValidTwoByteFamilyFrame(data->read(88), 88));  // real time: one frame every 8 ms

    data->send({0xF7, 0x05});
    nlohmann::json log;
    // The program runs on real time: ask again until the command shows, within the bounded wait.
    const auto deadline = std::chrono::steady_clock::now() + kBoundedWait;
    while ((log.is_null() || log["commands"].empty()) && std::chrono::steady_clock::now() < deadline) {
        log = control(folder, {{"op", "log"}, {"address", "00:1A:7D:DA:71:13"}});
        if (log.is_null() || log["commands"].empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // If the last request gave null, operator[] turns it into an object with a null member, which
    // counts as empty, so this fails without throwing.
    ASSERT_FALSE(log["commands"].empty());
    EXPECT_EQ(log["commands"][0]["bytes"], "F705");
    EXPECT_EQ(log["commands"][0]["channel"], "data");

    // Bytes injected through the control socket show in the stream, between frames.
    EXPECT_EQ(control(folder, {{"op", "channels"}, {"address", "00:1A:7D:DA:71:13"}})["open"]["data"], 1);
    EXPECT_EQ(control(folder, {{"op", "inject"}, {"address", "00:1A:7D:DA:71:13"}, {"bytes", "DEADBEEF"}})["ok"], true);
    const Bytes marker{0xDE, 0xAD, 0xBE, 0xEF};
    Bytes stream;
    // The search runs over the whole stream each time, so a marker split between two reads is
    // still found. The bound of 8800 bytes is a hundred frames, about 0.8 s at 8 ms each.
    while (stream.size() < 100 * 88 &&
           std::search(stream.begin(), stream.end(), marker.begin(), marker.end()) == stream.end()) {
        const Bytes more = data->receive();
        if (more.empty()) break;
        stream.insert(stream.end(), more.begin(), more.end());
    }
    EXPECT_NE(std::search(stream.begin(), stream.end(), marker.begin(), marker.end()), stream.end());

    EXPECT_EQ(
        control(folder,
                {{"op", "faults"}, {"address", "00:1A:7D:DA:71:13"}, {"faults", {{"refuse_channels", {6}}}}})["ok"],
        true);
    // The same channel opened at the start of the test, so the refusal comes from the fault just
    // set.
    EXPECT_FALSE(RawChannel::open(link::rfcommSocketPath(folder, 0x001A7DDA7113, 6)));
    // A null from a failed connection contains nothing, so this also proves that the bad address
    // was answered.
    EXPECT_TRUE(control(folder, {{"op", "faults"}, {"address", "nonsense"}, {"faults", nlohmann::json::object()}})
                    .contains("error"));

    EXPECT_EQ(process.stop(SIGTERM), 0);
    EXPECT_FALSE(std::filesystem::exists(link::controlSocketPath(folder)));
}

TEST(HeadsetSimulatorProgram, RefusesABadDescription) {
    ostrelle_test::TempDir scratch;
    {
        std::ofstream description(scratch / "bad.json");
        description << R"({"headsets": [{"family": "kettle", "address": "00:1A:7D:DA:71:13"}]})";
    }
    SimProcess process({"--config", (scratch / "bad.json").string(), "--socket-dir", (scratch / "s").string()});
    EXPECT_EQ(process.line(), "");
    // Zero is no signal, so status 1 is the program's own verdict on the unknown family.
    EXPECT_EQ(process.stop(0), 1);
}

}  // namespace
}  // namespace ostrelle::sim::test
