#include "streamers/csv_streamer.hpp"

#include <pthread.h>
#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "logging/logger.hpp"
#include "protocols/strova_data_packet.hpp"

namespace ostrelle {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kIdlePause = std::chrono::milliseconds(100);
constexpr auto kProgressInterval = std::chrono::seconds(300);
constexpr auto kFileCheckInterval = std::chrono::seconds(120);
constexpr std::uint64_t kErrorLogEvery = 100;

bool isSensorQualityPacket(const Packet& packet) {
    const auto* strova = dynamic_cast<const ProtocolStrovaDataPacket*>(&packet);
    return strova && strova->packetType == "sensorQuality";
}

}  // namespace

CSVStreamer::CSVStreamer(const std::string& filePath, Connection& connection)
    : Streamer("CSVStreamer", {ConnectionStatus::Recording}), connection_(connection), file_(filePath) {
    logInfo("Initializing CSVStreamer...");
    if (!file_.isOpen()) {
        logInfo("Failed to open recording file");
        return;
    }
    needsHeader_ = file_.wasEmptyWhenOpened();
    logInfo("Successfully opened recording file");
    writerThread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "csv-writer");
        writerThreadLoop();
    });
}

CSVStreamer::~CSVStreamer() {
    logInfo("CSV streamer shutting down");
    {
        // Set under the queue's lock, so the writer cannot miss it between its check and its wait.
        std::lock_guard queueLock(queueMutex_);
        stopWriter_ = true;
    }
    queueCondition_.notify_one();
    if (writerThread_.joinable()) writerThread_.join();
    std::lock_guard queueLock(queueMutex_);
    if (!packetQueue_.empty()) {
        logInfo("Error: " + std::to_string(packetQueue_.size()) +
                " packets dropped because the recording file is not open");
    }
    file_.close();
}

std::string CSVStreamer::buildHeader(const Packet& packet) const {
    std::string header = packet.getCSVHeader(connection_);
    if (connection_.options.enableInterpolation) header += ",Interpolated";
    return header;
}

void CSVStreamer::appendRow(const Packet& packet, std::string& rows) const {
    rows += packet.buildCSVRow(connection_);  // built whole before anything is added
    if (connection_.options.enableInterpolation) rows += packet.interpolated ? ",yes" : ",no";
    rows += '\n';
}

void CSVStreamer::appendTakenRow(const Packet& packet, std::string& rows, std::uint64_t& rowsBuilt) const {
    // Caught here, per packet, so the rest of the taken batch is still written.
    try {
        appendRow(packet, rows);
        ++rowsBuilt;
    } catch (const std::exception& error) {
        if (rowsBuilt % kErrorLogEvery == 0) logInfo(std::string("Exception in writePacketsToFile: ") + error.what());
    } catch (...) {
        if (rowsBuilt % kErrorLogEvery == 0) logInfo("Unknown exception in writePacketsToFile");
    }
}

void CSVStreamer::appendFlushedRow(const Packet& packet, std::string& rows) const {
    try {
        appendRow(packet, rows);
    } catch (const std::exception&) {
        logInfo("Error in packet conversion during flush");
    } catch (...) {
        logInfo("Unknown error in packet conversion during flush");
    }
}

void CSVStreamer::reportWrite(const LineAppendFile::AppendResult& result) {
    if (!result.failed) {
        if (writeFailing_) logInfo("Writing to the recording file resumed");
        writeFailing_ = false;
        return;
    }
    if (!writeFailing_) logInfo("Error: Failed to write to the recording file; rows are not being saved");
    writeFailing_ = true;  // the next write is tried all the same
}

bool CSVStreamer::writeHeaderLine(const std::string& header) {
    const auto result = file_.append(header + '\n');
    // The header is the file's first line, so a line left cut now can only be the header.
    headerCut_ = file_.hasCutLine();
    reportWrite(result);
    return !result.failed;
}

void CSVStreamer::writeRows(std::string_view rows) {
    if (rows.empty()) return;
    const auto result = file_.append(rows);
    std::size_t rowsCompleted = result.linesCompleted;
    if (result.finishedCutLine && headerCut_) {
        --rowsCompleted;  // the rest of the header went first
        headerCut_ = false;
    }
    packetsWritten_ += rowsCompleted;
    reportWrite(result);
}

void CSVStreamer::writeHeaderOnce(const Packet& packet) {
    if (headerWritten_ || !needsHeader_ || !file_.isOpen()) return;
    headerWritten_ = true;
    std::string header;
    try {
        header = buildHeader(packet);
    } catch (const std::exception&) {
        logInfo("Error writing headers, using default");
        writeHeaderLine("Timestamp,Data");
        return;
    }
    if (writeHeaderLine(header)) logInfo("Headers written");
}

void CSVStreamer::handlePacket(const std::shared_ptr<Packet>& packet) {
    if (!isStatusAccepted(connection_)) {
        if (packetsWritten_.load() != 0 && !rejectionLogged_.exchange(true)) {
            logInfo("Packet rejected - connection status is not recording");
        }
        return;
    }
    if (!packet || !packet->belongsToRecording()) return;
    if (connection_.options.sessionType == SessionType::Metrics && isSensorQualityPacket(*packet)) return;
    try {
        {
            std::lock_guard queueLock(queueMutex_);
            if (!headerWritten_ && needsHeader_) {
                std::lock_guard fileLock(fileMutex_);
                writeHeaderOnce(*packet);
            }
            packetQueue_.push_back(packet);
        }
    } catch (const std::exception& error) {
        logInfo(std::string("Exception in streamer::handlePacket: ") + error.what());
    } catch (...) {
        logInfo("Unknown exception in streamer::handlePacket");
    }
}

void CSVStreamer::flush() {
    try {
        std::lock_guard queueLock(queueMutex_);
        if (packetQueue_.size() > 50) logInfo("Flushing packets");
        std::lock_guard fileLock(fileMutex_);
        std::string rows;
        while (!packetQueue_.empty()) {
            const std::shared_ptr<Packet> packet = std::move(packetQueue_.front());
            packetQueue_.pop_front();
            if (!file_.isOpen()) {
                logInfo("Error: File is not open when trying to flush!");
            } else if (packet) {
                appendFlushedRow(*packet, rows);
            }
        }
        if (file_.isOpen()) {
            writeRows(rows);
        } else {
            logInfo("Warning: Cannot flush file buffer as file is not open");
        }
        if (packetsWritten_.load() % 1'000'000 == 0) logInfo("Total packets written");
    } catch (const std::exception& error) {
        logInfo(std::string("Exception in streamer::flush: ") + error.what());
    } catch (...) {
        logInfo("Unknown exception in streamer::flush");
    }
}

void CSVStreamer::checkFileState() {
    // Nothing is buffered on our side, so the file is in error exactly while its writes fail; the
    // next write is tried in any case.
    if (writeFailing_) logInfo("File check: File has serious error state");
}

void CSVStreamer::writerThreadLoop() {
    auto lastProgress = SteadyClock::now();
    auto lastCheck = lastProgress;
    std::uint64_t cycle = 0;
    std::uint64_t rowsBuilt = 0;
    std::vector<std::shared_ptr<Packet>> batch;
    std::string rows;  // kept between cycles, so its room is reused
    logInfo("Writer thread started");
    for (;;) {
        ++cycle;
        try {
            const auto now = SteadyClock::now();
            if (now - lastProgress >= kProgressInterval && packetsWritten_.load() != 0) {
                logInfo("Writer: packets written");
                lastProgress = now;
            }
            if (now - lastCheck >= kFileCheckInterval) {
                std::lock_guard fileLock(fileMutex_);
                checkFileState();
                lastCheck = now;
            }

            batch.clear();
            rows.clear();
            std::unique_lock fileLock(fileMutex_, std::defer_lock);
            bool drained = false;
            bool stopping = false;
            {
                std::unique_lock queueLock(queueMutex_);
                // Packets are not announced: the writer looks every 100 ms and writes what has
                // queued in one go. Only a stop wakes it early.
                if (packetQueue_.empty()) {
                    queueCondition_.wait_for(queueLock, kIdlePause, [this] { return stopWriter_.load(); });
                }
                while (!packetQueue_.empty() && batch.size() < kPacketsPerCycle) {
                    batch.push_back(std::move(packetQueue_.front()));
                    packetQueue_.pop_front();
                }
                // Read together with the queue: a stop seen here comes after every packet handed in,
                // so an empty queue now means nothing more will come.
                stopping = stopWriter_.load();
                drained = packetQueue_.empty();
                // Taken before the queue is let go: a flush cannot write later packets first.
                if (!batch.empty()) fileLock.lock();
            }
            if (fileLock.owns_lock()) {
                for (const auto& packet : batch) {
                    if (packet) appendTakenRow(*packet, rows, rowsBuilt);
                }
                writeRows(rows);
                fileLock.unlock();
            }
            batch.clear();  // the packets are let go before the pause

            if (stopping && drained) {
                // Every row went to the file with its write: nothing is left to push out.
                logInfo("Writer thread exiting");
                logInfo("Writer completed");
                return;
            }
        } catch (const std::exception& error) {
            if (cycle % kErrorLogEvery == 0) logInfo(std::string("Exception in writer thread: ") + error.what());
        } catch (...) {
            if (cycle % kErrorLogEvery == 0) logInfo("Unknown exception in writer thread");
        }
    }
}

}  // namespace ostrelle
