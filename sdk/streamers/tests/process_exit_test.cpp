// A process that ends with devices still attached: the records left in the connections table are
// destroyed at exit, and the closing lines of their streamers still reach the log, before the log's
// own closing line. Its own program, so that nothing but this test decides which process-wide
// table is built first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "logging/logger.hpp"
#include "numbered_packet.hpp"
#include "records/connection_table.hpp"
#include "streamers/csv_streamer.hpp"
#include "streamers/packet_delivery.hpp"
#include "streamers/packet_loss_streamer.hpp"

namespace ostrelle {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// The folder is made once, by the test; the copy of this program that runs the exit finds it in
// the environment and writes its log there.
std::filesystem::path sharedScratchFolder() {
    constexpr const char* kVariable = "OSTRELLE_EXIT_TEST_FOLDER";
    if (const char* existing = std::getenv(kVariable)) return existing;
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrelle-exit-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    setenv(kVariable, pattern.c_str(), 1);
    return pattern;
}

// Attaches a recording device, the connections table used before anything is logged, and ends the
// process through exit() with the record still in the table.
[[noreturn]] void exitWhileRecording(const std::filesystem::path& folder) {
    std::filesystem::current_path(folder);
    unsetenv("LOG_MODE");
    const std::string id = "00:11:22:33:44:55";
    ConnectOptions options;
    options.enableInterpolation = false;
    options.savePacketLossForAttachment = true;
    ConnectionTable& table = ConnectionTable::instance();
    table.insert(std::make_unique<Connection>(ConnectionStatus::Recording, id, options));
    Connection& record = *table.find(id);

    initializeLogger();
    table.appendStreamer(id, std::make_shared<PacketLossStreamer>(id, record));
    table.appendStreamer(id, std::make_shared<CSVStreamer>("recording.csv", record));
    for (int number = 1; number <= 3; ++number) {
        auto packet = ostrelle_test::numbered(number);
        packet->fields["lslCumulativeCounter"] = number;
        deliverPacket(table, id, packet);
    }
    std::exit(0);
}

TEST(ProcessExit, RecordsLeftInTheTableCloseTheirStreamersIntoTheLog) {
    const std::filesystem::path folder = sharedScratchFolder();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhileRecording(folder), ::testing::ExitedWithCode(0), Not(HasSubstr("Logger not initialized")));

    const auto log = ostrelle_test::readLines((folder / "quorvane_app_api.log").string());
    const auto position = [&](const std::string& text) {
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].find(text) != std::string::npos) return i;
        }
        ADD_FAILURE() << "not in the log: " << text;
        return log.size();
    };
    ASSERT_FALSE(log.empty());
    EXPECT_THAT(log.back(), EndsWith(" - === Logging ended ==="));
    const auto summary = position("Logging attachment summary on detach");
    const auto shuttingDown = position("CSV streamer shutting down");
    const auto completed = position("Writer completed");
    EXPECT_LT(summary, log.size() - 1);
    EXPECT_LT(shuttingDown, completed);
    EXPECT_LT(completed, log.size() - 1);
    // The rows queued before exit were written, after the header.
    EXPECT_EQ(ostrelle_test::readLines((folder / "recording.csv").string()),
              (std::vector<std::string>{"Kind,Number", "row,1", "row,2", "row,3"}));

    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ostrelle
