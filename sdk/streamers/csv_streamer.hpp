#pragma once
// Writes one recording: every packet delivered while the connection is "recording" becomes one
// CSV line. The delivering thread only queues packets; a writer thread looks every 100 ms and
// turns what has queued into rows (a stop wakes it at once; flush writes the queue itself). The
// rows of everything taken at once go to the file in one write.
//
// Every access to the file happens under fileMutex_. The writer takes a batch under queueMutex_
// and takes fileMutex_ before it lets go of the queue, and flush takes the queue then the file, so
// rows of the writer and of flush never overlap and always follow queue order.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "streamers/line_append_file.hpp"
#include "streamers/streamer.hpp"

namespace ostrelle {

class CSVStreamer : public Streamer {
public:
    static constexpr std::size_t kPacketsPerCycle = 100;

    // Opens filePath for appending and starts the writer thread when the open succeeds.
    CSVStreamer(const std::string& filePath, Connection& connection);
    // Stops the writer once it has written everything still queued, then closes the file.
    ~CSVStreamer() override;

    void handlePacket(const std::shared_ptr<Packet>& packet) override;
    // Writes every queued packet now.
    void flush() override;

private:
    std::string buildHeader(const Packet& packet) const;
    // Adds the packet's row and its line feed to rows. Throws, adding nothing, when the packet
    // cannot give its row; no made-up row is ever written.
    void appendRow(const Packet& packet, std::string& rows) const;
    // The writer's step for one taken packet: a row that cannot be built is reported (only while
    // the rows the writer has built are a multiple of 100) and the next packet follows.
    void appendTakenRow(const Packet& packet, std::string& rows, std::uint64_t& rowsBuilt) const;
    // flush's step for one queued packet: a row that cannot be built is reported every time.
    void appendFlushedRow(const Packet& packet, std::string& rows) const;
    // Writes the header line; true when all of it reached the file. Needs fileMutex_.
    bool writeHeaderLine(const std::string& header);
    // Writes rows (whole lines) in one go and counts those that reached the file whole. Needs fileMutex_.
    void writeRows(std::string_view rows);
    // Reports a failed write at once, and the first write that works after failures. Needs fileMutex_.
    void reportWrite(const LineAppendFile::AppendResult& result);
    void writeHeaderOnce(const Packet& packet);  // needs queueMutex_ and fileMutex_
    void writerThreadLoop();
    void checkFileState();  // needs fileMutex_

    Connection& connection_;
    LineAppendFile file_;
    bool needsHeader_ = false;  // the file was empty when it was opened
    bool headerWritten_ = false;

    std::mutex queueMutex_;                   // packetQueue_ and the header decision
    std::condition_variable queueCondition_;  // wakes the writer for a stop
    std::deque<std::shared_ptr<Packet>> packetQueue_;

    std::mutex fileMutex_;       // file_, writeFailing_, headerCut_
    bool writeFailing_ = false;  // the last write failed
    bool headerCut_ = false;     // the line file_ holds cut short is the header, not a row

    std::atomic<bool> stopWriter_{false};
    std::atomic<std::uint64_t> packetsWritten_{0};
    std::atomic<bool> rejectionLogged_{false};
    std::thread writerThread_;
};

}  // namespace ostrelle
