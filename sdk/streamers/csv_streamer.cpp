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
constexpr auto kStreamCheckInterval = std::chrono::seconds(120);
constexpr std::uint64_t kRowsPerExtraFlush = 500;
constexpr std::uint64_t kErrorLogEvery = 100;

bool isSensorQualityPacket(const Packet& packet) {
    const auto* strova = dynamic_cast<const ProtocolStrovaDataPacket*>(&packet);
    return strova && strova->packetType == "sensorQuality";
}

}  // namespace

CSVStreamer::CSVStreamer(const std::string& filePath, Connection& connection)
    : Streamer("CSVStreamer", {ConnectionStatus::Recording}), connection_(connection) {
    logInfo("Initializing CSVStreamer...");
    file_.open(filePath, std::ios::out | std::ios::app);
    if (!file_.is_open()) {
        logInfo("Failed to open recording file");
        return;
    }
    file_.seekp(0, std::ios::end);
    needsHeader_ = file_.tellp() == std::streampos(0);
    file_.clear();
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
    if (file_.is_open()) file_.close();
}

std::string CSVStreamer::buildHeader(const Packet& packet) const {
    std::string header = packet.getCSVHeader(connection_);
    if (connection_.options.enableInterpolation) header += ",Interpolated";
    return header;
}

std::string CSVStreamer::buildRow(const Packet& packet) const {
    std::string row = packet.buildCSVRow(connection_);
    if (connection_.options.enableInterpolation) row += packet.interpolated ? ",yes" : ",no";
    return row;
}

bool CSVStreamer::writeLine(const std::string& text) {
    file_ << text << '\n';
    file_.flush();
    if (file_.good()) {
        if (writeFailing_) logInfo("Writing to the recording file resumed");
        writeFailing_ = false;
        return true;
    }
    if (!writeFailing_) logInfo("Error: Failed to write to the recording file; rows are not being saved");
    writeFailing_ = true;
    file_.clear();  // the next row is tried again
    return false;
}

bool CSVStreamer::writeRow(const Packet& packet) {
    const std::string row = buildRow(packet);
    if (!writeLine(row)) return false;
    ++packetsWritten_;
    return true;
}

void CSVStreamer::writeTakenPacket(const Packet& packet, std::uint64_t& rowsSinceExtraFlush) {
    // Caught here, per packet, so the rest of the taken batch is still written.
    try {
        if (writeRow(packet)) ++rowsSinceExtraFlush;
    } catch (const std::exception& error) {
        if (rowsSinceExtraFlush % kErrorLogEvery == 0) {
            logInfo(std::string("Exception in writePacketsToFile: ") + error.what());
        }
    } catch (...) {
        if (rowsSinceExtraFlush % kErrorLogEvery == 0) logInfo("Unknown exception in writePacketsToFile");
    }
}

void CSVStreamer::writeFlushedPacket(const Packet& packet) {
    try {
        writeRow(packet);
    } catch (const std::exception&) {
        logInfo("Error in packet conversion during flush");
    } catch (...) {
        logInfo("Unknown error in packet conversion during flush");
    }
}

void CSVStreamer::writeHeaderOnce(const Packet& packet) {
    if (headerWritten_ || !needsHeader_ || !file_.is_open()) return;
    headerWritten_ = true;
    std::string header;
    try {
        header = buildHeader(packet);
    } catch (const std::exception&) {
        logInfo("Error writing headers, using default");
        writeLine("Timestamp,Data");
        return;
    }
    if (writeLine(header)) logInfo("Headers written");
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
        while (!packetQueue_.empty()) {
            const std::shared_ptr<Packet> packet = std::move(packetQueue_.front());
            packetQueue_.pop_front();
            if (!file_.is_open()) {
                logInfo("Error: File is not open when trying to flush!");
            } else if (packet) {
                writeFlushedPacket(*packet);
            }
        }
        if (file_.is_open()) {
            file_.flush();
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

void CSVStreamer::checkStreamState() {
    if (file_.good()) return;
    if (file_.eof()) logInfo("File check: File has reached EOF unexpectedly");
    if (file_.fail()) logInfo("File check: File has logical error state");
    if (file_.bad()) logInfo("File check: File has serious error state");
    logInfo("Attempting to clear file error state");
    file_.clear();
}

void CSVStreamer::writerThreadLoop() {
    auto lastProgress = SteadyClock::now();
    auto lastCheck = lastProgress;
    std::uint64_t cycle = 0;
    std::uint64_t rowsSinceExtraFlush = 0;
    logInfo("Writer thread started");
    for (;;) {
        ++cycle;
        try {
            const auto now = SteadyClock::now();
            if (now - lastProgress >= kProgressInterval && packetsWritten_.load() != 0) {
                logInfo("Writer: packets written");
                lastProgress = now;
            }
            if (now - lastCheck >= kStreamCheckInterval) {
                std::lock_guard fileLock(fileMutex_);
                checkStreamState();
                lastCheck = now;
            }

            std::vector<std::shared_ptr<Packet>> batch;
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
            for (const auto& packet : batch) {
                if (packet) writeTakenPacket(*packet, rowsSinceExtraFlush);
            }
            if (rowsSinceExtraFlush >= kRowsPerExtraFlush) {
                file_.flush();
                rowsSinceExtraFlush = 0;
            }
            if (fileLock.owns_lock()) fileLock.unlock();

            if (stopping && drained) {
                logInfo("Writer thread exiting");
                {
                    std::lock_guard exitLock(fileMutex_);
                    file_.flush();
                }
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
