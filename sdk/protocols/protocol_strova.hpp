#pragma once
// The main model: 63-byte raw-EEG frames at 500 Hz with a wrapping hardware counter. The
// decoder derives times and packet counts from the counter, fills counter gaps, rates the
// signal quality once a second and can remove the DC offset.
#include <mutex>

#include "logging/time_text.hpp"
#include "protocols/dc_offset_filter.hpp"
#include "protocols/quorvane_protocol.hpp"
#include "protocols/signal_quality.hpp"
#include "protocols/strova_data_packet.hpp"
#include "protocols/tick_clock.hpp"
#include "records/connection_status.hpp"

namespace ostrelle {

class ProtocolStrova : public QuorvaneProtocol {
public:
    // Multiplies every raw channel value (bit pattern 0x3CC3504C).
    static constexpr float kChannelScale = 0.023842f;
    static constexpr std::uint8_t kEventIdByte = 0xEF;
    // One signal-quality window: one second of the system clock, in 100-ns ticks.
    static constexpr std::int64_t kQualityWindowTicks = 10'000'000;

    // clock gives the decoding time that closes quality windows; the system clock by default.
    explicit ProtocolStrova(TickClock clock = currentTimeTicks);

    std::uint8_t getDataSyncByte() const override { return 0xAA; }
    std::uint8_t getCommandSyncByte() const override { return 0xF6; }
    std::size_t getHeaderSize() const override { return 3; }
    std::size_t getPayloadSize() const override { return 60; }
    std::size_t getLslChannelCount() const override { return 16; }
    std::size_t getEegChannelCount() const override { return 12; }
    std::vector<std::int32_t> getRfcommChannels() const override { return {25}; }
    std::vector<LslChannelDescription> getLslChannelDescriptions() const override;
    std::uint8_t getAuxByte() const override { return 3; }
    std::uint8_t getCommandHeaderSize() const override { return 0; }
    double getNominalSampleRate() const override { return 500.0; }
    std::string getName() const override { return "ProtocolStrova"; }
    bool parsePacket(std::span<const std::uint8_t> frame, std::shared_ptr<Packet>& packet, Connection& connection,
                     const ReceivedChunk& chunk) override;
    bool getAuxFlag() const override { return false; }
    std::int32_t getCommandPacketSize(std::span<const std::uint8_t>) const override { return 0; }
    std::string getCommandType(std::span<const std::uint8_t> data) const override;

    // The packets made for the gap before the last decoded frame; leaves the list empty.
    std::vector<std::shared_ptr<Packet>> takePendingInterpolatedPackets();
    // Restarts the recording packet count; safe to call from any thread while frames decode.
    void clearRecordingCounter();

    const SignalQualityMeter& signalQuality() const { return quality_; }
    const DcOffsetFilter& dcOffsetFilter() const { return dcFilter_; }

private:
    void decodeChecked(std::span<const std::uint8_t> frame, std::uint16_t checksum, std::shared_ptr<Packet>& packet,
                       Connection& connection, const ReceivedChunk& chunk);
    void trackQualityWindow(const ProtocolStrovaDataPacket& packet, bool firstFrame, const Connection& connection);
    std::int32_t nextRecordingCount(const std::shared_ptr<ProtocolStrovaDataPacket>& packet, ConnectionStatus status);

    TickClock clock_;
    std::shared_ptr<ProtocolStrovaDataPacket> previousPacket_;
    std::vector<std::shared_ptr<Packet>> pendingInterpolatedPackets_;
    std::int64_t qualityWindowStart_ = 0;
    SignalQualityMeter quality_;
    DcOffsetFilter dcFilter_;

    std::mutex recordingCounterMutex_;  // guards csvCounterReference_ (cleared by the device API thread)
    std::shared_ptr<ProtocolStrovaDataPacket> csvCounterReference_;
};

}  // namespace ostrelle
