#pragma once
// Measures the main model's lost packets from the cumulative counters in its packets: for the
// whole attachment (reported when the streamer goes) and per recording (reported by flush).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "streamers/streamer.hpp"

namespace ostrelle {

class PacketLossStreamer : public Streamer {
public:
    PacketLossStreamer(const std::string& deviceId, Connection& connection);
    // Reports the attachment.
    ~PacketLossStreamer() override;

    void handlePacket(const std::shared_ptr<Packet>& packet) override;
    // Reports the recording and restarts its count.
    void flush() override;

private:
    void logAttachmentSummary();
    void logRecordingSummary();
    static void logPacketLossSummary(std::uint32_t lastCounter, std::uint32_t received, const std::string& kind,
                                     const std::string& headline);

    std::atomic<std::uint32_t> lastAttachmentCounter_{0};
    std::atomic<std::uint32_t> attachmentPacketsReceived_{0};
    std::atomic<std::uint32_t> lastRecordingCounter_{0};
    std::atomic<std::uint32_t> recordingPacketsReceived_{0};
    Connection& connection_;
    std::mutex countersMutex_;
    const bool trackAttachment_;
    const bool trackRecording_;
};

// "📊 Packet Loss Summary (<kind> Session): Expected=.., Received=.., Lost=.., Loss=..%"
std::string packetLossSummaryText(std::uint32_t lastCounter, std::uint32_t received, const std::string& kind);

}  // namespace ostrelle
