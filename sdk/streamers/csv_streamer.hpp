#pragma once
// Writes one recording: every packet delivered while the connection is "recording" becomes one
// CSV line. The delivering thread only queues packets; a writer thread looks every 100 ms and
// turns what has queued into rows (a stop wakes it at once; flush writes the queue itself).
//
// Every access to the file happens under fileMutex_. The writer takes a batch under queueMutex_
// and takes fileMutex_ before it lets go of the queue, and flush takes the queue then the file, so
// rows of the writer and of flush never overlap and always follow queue order.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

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
    // Throws when the packet cannot give its row; no made-up row is ever written.
    std::string buildRow(const Packet& packet) const;
    // Writes text and a line feed and pushes it to the file; false (reported at once) when the
    // stream failed. Needs fileMutex_.
    bool writeLine(const std::string& text);
    // Builds and writes one packet's row; true (and counted) only when it reached the file.
    // Throws, writing nothing, when the packet cannot give its row. Needs fileMutex_.
    bool writeRow(const Packet& packet);
    // The writer's step for one taken packet: a row that cannot be built is reported (only while
    // the rows since the last extra flush are a multiple of 100) and the next packet follows.
    void writeTakenPacket(const Packet& packet, std::uint64_t& rowsSinceExtraFlush);
    // flush's step for one queued packet: a row that cannot be built is reported every time.
    void writeFlushedPacket(const Packet& packet);
    void writeHeaderOnce(const Packet& packet);  // needs queueMutex_ and fileMutex_
    void writerThreadLoop();
    void checkStreamState();  // needs fileMutex_

    Connection& connection_;
    std::ofstream file_;
    bool needsHeader_ = false;  // the file was empty when it was opened
    bool headerWritten_ = false;

    std::mutex queueMutex_;                   // packetQueue_ and the header decision
    std::condition_variable queueCondition_;  // wakes the writer for a stop
    std::deque<std::shared_ptr<Packet>> packetQueue_;

    std::mutex fileMutex_;       // file_, writeFailing_
    bool writeFailing_ = false;  // the last write failed

    std::atomic<bool> stopWriter_{false};
    std::atomic<std::uint64_t> packetsWritten_{0};
    std::atomic<bool> rejectionLogged_{false};
    std::thread writerThread_;
};

}  // namespace ostrelle
