/*
 * Feeds numbered packets to a CSVStreamer and reads the recording back, comparing file text and
 * captured log lines. Rows reach the file on two paths: flush on the calling thread, and a
 * background writer thread named csv-writer, with destruction writing what is still queued. A test
 * therefore either flushes, waits, or lets the streamer go out of scope before it reads the file.
 * Since either path may take a packet first, expectations hold for both unless the test keeps the
 * writer from running.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "numbered_packet.hpp"
#include "ostrelle_test/file_size_limit.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "ostrelle_test/wait_until.hpp"
#include "protocols/strova_data_packet.hpp"
#include "protocols/strova_p2_data_packet.hpp"
#include "streamers/csv_streamer.hpp"

namespace ostrelle {
namespace {

using ostrelle_test::FileSizeLimit;
using ostrelle_test::numbered;
using ostrelle_test::NumberedPacket;
using ostrelle_test::readFile;
using ostrelle_test::readLines;

// Both texts are counted in the captured log, so they have to follow the streamer's wording; a
// changed message shows up here as a count of 0.
constexpr const char* kWriteFailed = "Error: Failed to write to the recording file; rows are not being saved";
constexpr const char* kWriteResumed = "Writing to the recording file resumed";

// write(2) calls made so far by a thread, from its /proc io file.
std::uint64_t writeCalls(const std::filesystem::path& ioFile) {
    std::ifstream io(ioFile);
    // The io file is a list of name and value pairs such as "syscw: 12", so the name is read with
    // its colon and the number after it is consumed before the next name.
    for (std::string field; io >> field;) {
        std::uint64_t value = 0;
        io >> value;
        if (field == "syscw:") return value;
    }
    // This records a failure without ending the test, so the caller goes on with 0.
    ADD_FAILURE() << "no syscw in " << ioFile;
    return 0;
}

// The io file of this process's thread of that name, once a thread has taken the name.
std::filesystem::path ioFileOfThread(const std::string& name) {
    std::filesystem::path found;
    // A new thread takes its name some time after it starts, so the search over all threads is
    // repeated until one matches or the wait gives up.
    const auto look = [&] {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string comm;
            // Reading with >> drops the newline that ends comm. If the thread has ended meanwhile,
            // comm stays empty and matches no name.
            std::ifstream(task.path() / "comm") >> comm;
            if (comm == name) found = task.path() / "io";
        }
        return !found.empty();
    };
    // When the wait runs out, the failure is recorded and an empty path is returned.
    if (!ostrelle_test::waitUntil(look)) ADD_FAILURE() << "no thread named " << name;
    return found;
}

// Gives each test its own directory and a cleared log. The Connection stays a local of the test,
// declared before the streamer that is built with it, so it outlives the streamer.
class CsvRecording : public ::testing::Test {
protected:
    // Counts such as log_.count(...) == 1 are only right if messages from earlier tests are gone.
    void SetUp() override { log_.clear(); }

    std::string path() const { return (dir_ / "session.csv").string(); }
    // Starts in Recording, so a streamer accepts packets from the first one on.
    Connection recordingConnection(ConnectOptions options) const {
        return Connection(ConnectionStatus::Recording, "AA:BB:CC:DD:EE:FF", std::move(options));
    }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    ostrelle_test::TempDir dir_{true};
};

TEST_F(CsvRecording, WritesHeaderAndRowsWithOrWithoutTheInterpolationColumn) {
    struct Case {
        bool interpolation;
        std::string expected;
    };
    const Case cases[] = {
        {true, "Kind,Number,Interpolated\nrow,1,no\nrow,2,yes\nrow,3,no\n"},
        {false, "Kind,Number\nrow,1\nrow,2\nrow,3\n"},
    };
    for (const auto& [interpolation, expected] : cases) {
        // The header goes only into a file that is empty when opened, so the previous case's file
        // has to go first.
        std::filesystem::remove(path());
        Connection connection = recordingConnection(ostrelle_test::optionsWithInterpolation(interpolation));
        {
            CSVStreamer streamer(path(), connection);
            streamer.handlePacket(numbered(1));
            // This packet is marked as interpolated. It is recorded in both cases; only the yes or
            // no at the end of the row depends on the option.
            streamer.handlePacket(numbered(2, true));
            streamer.flush();  // rows written by flush ...
            streamer.handlePacket(numbered(3));
        }  // ... and by the writer before it stops
        EXPECT_EQ(readFile(path()), expected) << "interpolation " << interpolation;
    }
    // One header for each of the two cases; flushing and writing later rows do not add another.
    EXPECT_EQ(log_.count("Headers written"), 2u);
}

TEST_F(CsvRecording, AFileThatWasNotEmptyWhenOpenedGetsNoHeader) {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the streamer opens it.
    std::ofstream(path()) << "earlier\n";
    Connection connection = recordingConnection(ostrelle_test::optionsWithInterpolation(false));
    {
        CSVStreamer streamer(path(), connection);
        streamer.handlePacket(numbered(1));
        streamer.handlePacket(numbered(2));
    }
    EXPECT_EQ(readFile(path()), "earlier\nrow,1\nrow,2\n");
}

TEST_F(CsvRecording, AHeaderThatCannotBeBuiltGivesTheFixedLine) {
    Connection connection = recordingConnection(ostrelle_test::optionsWithInterpolation(true));
    {
        CSVStreamer streamer(path(), connection);
        auto first = numbered(1);
        // Only getCSVHeader throws; buildCSVRow still works, so the row is expected in the file
        // below the fixed header.
        first->headerFails = true;
        streamer.handlePacket(first);
    }
    EXPECT_EQ(readFile(path()), "Timestamp,Data\nrow,1,no\n");
    EXPECT_TRUE(log_.contains("Error writing headers, using default"));
    EXPECT_FALSE(log_.contains("Headers written"));
}

TEST_F(CsvRecording, MetricsSessionRecordsFocusPacketsButNotSensorQuality) {
    ConnectOptions options = ostrelle_test::optionsWithInterpolation(false);
    options.sessionType = SessionType::Metrics;
    Connection connection = recordingConnection(options);
    auto quality = std::make_shared<ProtocolStrovaDataPacket>();
    quality->packetType = "sensorQuality";
    std::array<std::uint8_t, 128> frame{};
    // Bytes 120 to 123 hold the focus value as a little-endian float, so 0x3F in the last of them
    // gives 0x3F000000, which is 0.5.
    frame[123] = 0x3F;  // focus 0.5
    {
        CSVStreamer streamer(path(), connection);
        // Quality packets come both before and after the focus packet: the first must not bring in
        // a header of its own, and the second must not add a row.
        streamer.handlePacket(quality);
        // With 0 as the second argument and an otherwise zero frame, both time columns come out at
        // the epoch, so the expected text does not depend on the clock.
        streamer.handlePacket(std::make_shared<ProtocolStrovaP2DataPacket>(frame, 0));
        streamer.handlePacket(quality);
    }
    EXPECT_EQ(readFile(path()), "BluetoothTimestamp,EpochTimestamp,Focus\n1970-01-01T00:00:00.000,00:00:00.000,0.5\n");
}

TEST_F(CsvRecording, TakesPacketsOnlyWhileRecordingAndLogsTheFirstRejectionOnce) {
    Connection connection(ConnectionStatus::Connected, "id", ostrelle_test::optionsWithInterpolation(false));
    CSVStreamer streamer(path(), connection);
    streamer.handlePacket(numbered(1));  // before any row: refused silently
    // The status is changed on the test's own object, and the streamer follows it without being
    // told.
    connection.status = ConnectionStatus::Recording;
    streamer.handlePacket(numbered(2));
    streamer.handlePacket(nullptr);
    // The row has to be in the file before recording stops, because a rejection is logged only
    // after a row was written.
    streamer.flush();
    connection.status = ConnectionStatus::Stopped;
    streamer.handlePacket(numbered(3));
    // A second rejection in a row, which must not add to the one log line counted below.
    streamer.handlePacket(numbered(4));
    streamer.flush();
    EXPECT_EQ(readLines(path()), (std::vector<std::string>{"Kind,Number", "row,2"}));
    EXPECT_EQ(log_.count("Packet rejected - connection status is not recording"), 1u);
}

TEST_F(CsvRecording, APacketWithoutARowIsSkippedAndReportedNotReplacedByAMadeUpRow) {
    Connection connection = recordingConnection(ostrelle_test::optionsWithInterpolation(false));
    {
        CSVStreamer streamer(path(), connection);
        // The last argument makes buildCSVRow throw. Being the first packet, it also shows that
        // the header is still written when its row is not.
        streamer.handlePacket(std::make_shared<NumberedPacket>(1, false, true));
        streamer.handlePacket(numbered(2));
        streamer.flush();
        // Once flush returns the file has to be complete, whichever of the two threads took the
        // packets.
        EXPECT_EQ(readFile(path()), "Kind,Number\nrow,2\n");
    }
    // Read again after destruction, to see that the failed packet is not retried and no row is
    // written twice.
    EXPECT_EQ(readFile(path()), "Kind,Number\nrow,2\n");
    // Reported by whichever of the writer and flush reached the packet.
    EXPECT_EQ(log_.count("Exception in writePacketsToFile: row cannot be built") +
                  log_.count("Error in packet conversion during flush"),
              1u);
}

TEST_F(CsvRecording, AnyFailureOfOneRowLeavesTheOtherRowsOfItsBatch) {
    Connection connection = recordingConnection(ostrelle_test::optionsWithInterpolation(false));
    constexpr int kCount = 300;  // three writer cycles' worth
    {
        CSVStreamer streamer(path(), connection);
        for (int i = 0; i < kCount; ++i) {
            auto packet = numbered(i);
            // Throws an int, which a handler for std::exception does not catch. It hits packets 0,
            // 50, 100, 150, 200 and 250, so 294 of the 300 rows remain.
            packet->rowThrowsNonStandard = i % 50 == 0;
            streamer.handlePacket(packet);
        }
    }
    std::vector<std::string> expected{"Kind,Number"};
    for (int i = 0; i < kCount; ++i) {
        if (i % 50 != 0) expected.push_back("row," + std::to_string(i));
    }
    EXPECT_EQ(readLines(path()), expected);
}

TEST_F(CsvRecording, AStreamErrorIsReportedAtOnceAndTheRowIsNotCounted) {
    // Every write to /dev/full fails with "no space left on device".
    Connection connection = recordingConnection(ostrelle_test::optionsWithInterpolation(false));
    CSVStreamer streamer("/dev/full", connection);
    streamer.handlePacket(numbered(1));
    streamer.handlePacket(numbered(2));
    streamer.flush();
    // Two rows failed but the failure is reported once, since reports mark the start of a failing
    // spell and not each lost row.
    EXPECT_EQ(log_.count(kWriteFailed), 1u);
    EXPECT_FALSE(log_.contains("Headers written"));
    // A rejection is logged only once a row was written: none was.
    connection.status = ConnectionStatus::Stopped;
    streamer.handlePacket(numbered(3));
    EXPECT_FALSE(log_.contains("Packet rejected - connection status is not recording"));
}

// The file may grow to `limit` bytes while rows 10 to 19, then 30, are written; once the limit is
// gone, rows 20 and 21 follow. The header "Kind,Number\n" takes 12 bytes, each row 7.
TEST_F(CsvRecording, ARowCutByAFailedWriteIsFinishedFirstWhenWritingResumes) {
    struct Case {
        std::uintmax_t limit;
        std::string fileAtTheEnd;
    };
    // The header ends at byte 12, "row,10" at 19 and "row,11" at 26. A limit of 29 thus lets 3
    // bytes of "row,12" through, 26 stops exactly between two rows, and 5 stops inside the header.
    const Case cases[] = {
        {29, "Kind,Number\nrow,10\nrow,11\nrow,12\nrow,20\nrow,21\n"},  // "row,12" cut after "row"
        {26, "Kind,Number\nrow,10\nrow,11\nrow,20\nrow,21\n"},          // right after "row,11"
        {5, "Kind,Number\nrow,20\nrow,21\n"},                           // the header cut after "Kind,"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        std::filesystem::remove(path());
        // The counts below are for one case, so messages of the previous case must not add to
        // them.
        log_.clear();
        Connection connection = recordingConnection(ostrelle_test::optionsWithInterpolation(false));
        CSVStreamer streamer(path(), connection);
        std::size_t failuresReported = 0;
        {
            FileSizeLimit limit(c.limit);
            for (int i = 10; i < 20; ++i) streamer.handlePacket(numbered(i));
            streamer.flush();
            // A further failed attempt while the limit still holds: row 30 is lost and must not
            // cause a second report.
            streamer.handlePacket(numbered(30));
            streamer.flush();
            // Taken while the limit still holds, so it covers both failing flushes and nothing
            // that happens after writing resumes.
            failuresReported = log_.count(kWriteFailed);
        }
        EXPECT_EQ(failuresReported, 1u);
        EXPECT_FALSE(log_.contains(kWriteResumed));
        // What got through is a prefix of the final text in each case, so its first c.limit bytes
        // are the expected file at this point.
        EXPECT_EQ(readFile(path()), c.fileAtTheEnd.substr(0, c.limit));

        streamer.handlePacket(numbered(20));
        streamer.handlePacket(numbered(21));
        streamer.flush();
        // For limit 29 the missing ",12\n" comes first and then rows 20 and 21. Rows 13 to 19 and
        // 30 are not made up for.
        EXPECT_EQ(readFile(path()), c.fileAtTheEnd);
        EXPECT_EQ(log_.count(kWriteFailed), 1u);
        EXPECT_EQ(log_.count(kWriteResumed), 1u);
        // With limit 5 the header was cut, and finishing it later does not log it as written; with
        // 26 and 29 it went through whole at the first attempt.
        EXPECT_EQ(log_.contains("Headers written"), c.limit >= 12);
    }
}

TEST_F(CsvRecording, RowsTakenTogetherGoToTheFileInOneWrite) {
    Connection connection = recordingConnection(ostrelle_test::optionsWithInterpolation(true));
    constexpr int kCount = 1000;
    std::string expected = "Kind,Number,Interpolated\n";
    for (int i = 0; i < kCount; ++i) expected += "row," + std::to_string(i) + (i % 3 == 0 ? ",yes\n" : ",no\n");
    {
        CSVStreamer streamer(path(), connection);
        // The first half by flush, on this thread.
        for (int i = 0; i < kCount / 2; ++i) streamer.handlePacket(numbered(i, i % 3 == 0));
        // The flush runs on this thread, so its writes are counted here and those of the writer
        // thread are not.
        const std::uint64_t beforeFlush = writeCalls("/proc/thread-self/io");
        streamer.flush();
        // At most one write and possibly none, because the writer may already have taken the rows.
        EXPECT_LE(writeCalls("/proc/thread-self/io") - beforeFlush, 1u);
        // The second half by the writer: a write for each cycle, not one for each row.
        const std::filesystem::path writerIo = ioFileOfThread("csv-writer");
        const std::uint64_t beforeWriter = writeCalls(writerIo);
        for (int i = kCount / 2; i < kCount; ++i) streamer.handlePacket(numbered(i, i % 3 == 0));
        // No flush here, as it would take rows away from the writer whose calls are being counted.
        // The wait ends at 1001 lines, header included.
        ASSERT_TRUE(ostrelle_test::waitUntil([&] { return readLines(path()).size() == kCount + 1; }));
        // 500 rows must take fewer than 50 writes, which one write for each row would far exceed.
        EXPECT_LT(writeCalls(writerIo) - beforeWriter, kCount / 2 / 10u);
    }
    EXPECT_EQ(readFile(path()), expected);
}

TEST_F(CsvRecording, AFileThatCannotBeOpenedReportsEveryFlushedPacket) {
    std::filesystem::create_directory(path());  // a directory in the way
    Connection connection = recordingConnection(ostrelle_test::optionsWithInterpolation(false));
    CSVStreamer streamer(path(), connection);
    EXPECT_TRUE(log_.contains("Failed to open recording file"));
    streamer.handlePacket(numbered(1));
    streamer.handlePacket(numbered(2));
    streamer.flush();
    // One message for each of the two packets. The count is exact because without a file the
    // writer thread does not run and flush alone takes the packets.
    EXPECT_EQ(log_.count("Error: File is not open when trying to flush!"), 2u);
    EXPECT_TRUE(log_.contains("Warning: Cannot flush file buffer as file is not open"));
}

TEST_F(CsvRecording, DestructionWritesEverythingStillQueued) {
    Connection connection = recordingConnection(ostrelle_test::optionsWithInterpolation(false));
    constexpr int kCount = 1000;  // ten writer cycles' worth
    {
        CSVStreamer streamer(path(), connection);
        // There is no flush, so rows the writer has not reached when the scope ends are left to
        // the destructor.
        for (int i = 0; i < kCount; ++i) streamer.handlePacket(numbered(i));
    }
    const auto lines = readLines(path());
    ASSERT_EQ(lines.size(), kCount + 1u);
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(lines[static_cast<std::size_t>(i) + 1], "row," + std::to_string(i));
    EXPECT_TRUE(log_.contains("Writer completed"));
}

TEST_F(CsvRecording, PushingWhileAnotherThreadFlushesKeepsEveryRowOnceInOrder) {
    Connection connection = recordingConnection(ostrelle_test::optionsWithInterpolation(true));
    constexpr int kCount = 20000;
    {
        CSVStreamer streamer(path(), connection);
        std::atomic<bool> pushing{true};
        std::thread flusher([&] {
            while (pushing.load()) streamer.flush();
        });
        for (int i = 0; i < kCount; ++i) streamer.handlePacket(numbered(i, i % 7 == 0));
        // The order matters: the flusher may see the flag change and leave before the last rows
        // are taken, so it is joined first and one more flush on this thread takes the rest.
        pushing = false;
        flusher.join();
        streamer.flush();
        EXPECT_EQ(readLines(path()).size(), kCount + 1u);  // all written by flush, none left for the destructor
    }
    const auto lines = readLines(path());
    // Stops the test on a wrong line count, so that the loop below cannot read past the end.
    ASSERT_EQ(lines.size(), kCount + 1u);
    EXPECT_EQ(lines[0], "Kind,Number,Interpolated");
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(lines[static_cast<std::size_t>(i) + 1], "row," + std::to_string(i) + (i % 7 == 0 ? ",yes" : ",no"));
    }
}

TEST_F(CsvRecording, FlushLogsOnlyForMoreThanFiftyWaitingPackets) {
    // No file: the writer thread never runs, so the queue length is exact.
    std::filesystem::create_directory(path());
    Connection connection = recordingConnection(ostrelle_test::optionsWithInterpolation(false));
    CSVStreamer streamer(path(), connection);
    // 50 is the largest queue that is flushed without a log line, and 51 the smallest that gets
    // one.
    for (const int waiting : {50, 51}) {
        log_.clear();
        for (int i = 0; i < waiting; ++i) streamer.handlePacket(numbered(i));
        streamer.flush();
        EXPECT_EQ(log_.contains("Flushing packets"), waiting == 51) << waiting;
    }
}

}  // namespace
}  // namespace ostrelle
