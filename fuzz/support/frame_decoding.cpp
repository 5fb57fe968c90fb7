#include "support/frame_decoding.hpp"

#include <string>
#include <vector>

#include "protocols/protocol_strova.hpp"
#include "records/connection.hpp"
#include "records/received_chunk.hpp"
#include "support/fuzz_environment.hpp"
#include "support/packet_consumption.hpp"

namespace ostrelle::fuzz {
namespace {

constexpr std::size_t kSettingsSize = 3;
constexpr std::uint8_t kNever = 0xFF;
constexpr std::int64_t kTicksPerMillisecond = 10'000;
constexpr std::uint8_t kStrovaEventId = 0xEF;
// A run ends after this many packets: each counter gap of the main model makes up to 254 packets, and a
// run of gaps only repeats the paths of its first ones, ever more slowly.
constexpr std::size_t kMostPackets = 256;

// Sync byte, the family's header and checksum, so that the frame passes the checks before decoding.
void repairFrame(const QuorvaneProtocol& protocol, std::vector<std::uint8_t>& frame) {
    if (frame.size() != protocol.getPacketSize()) return;
    frame[0] = protocol.getDataSyncByte();
    if (dynamic_cast<const ProtocolStrova*>(&protocol) != nullptr) {
        // AA EF 3C, payload, then the 16-bit sum of every byte before it (little-endian).
        frame[1] = kStrovaEventId;
        frame[2] = protocol.getDataLengthByte();
        unsigned sum = 0;
        for (std::size_t i = 0; i + 2 < frame.size(); ++i) sum += frame[i];
        frame[frame.size() - 2] = static_cast<std::uint8_t>(sum & 0xFFu);
        frame[frame.size() - 1] = static_cast<std::uint8_t>((sum >> 8) & 0xFFu);
    } else {
        // AA length, payload, then the two's complement of the sum of length and payload bytes.
        frame[1] = protocol.getDataLengthByte();
        unsigned sum = 0;
        for (std::size_t i = 1; i + 1 < frame.size(); ++i) sum += frame[i];
        frame[frame.size() - 1] = static_cast<std::uint8_t>((256u - (sum & 0xFFu)) & 0xFFu);
    }
}

}  // namespace

void decodeFrameRun(std::span<const std::uint8_t> input, QuorvaneProtocol& protocol, FrameRunClock& clock) {
    if (input.size() < kSettingsSize) return;
    const std::uint8_t switches = input[0];
    const std::uint8_t recordFrom = input[1];
    const std::uint8_t recordUntil = input[2];
    input = input.subspan(kSettingsSize);

    ConnectOptions options;
    options.enableDcOffset = (switches & 0x01) != 0;
    options.enableInterpolation = (switches & 0x02) != 0;
    const bool repair = (switches & 0x04) != 0;
    options.savePacketLossForAttachment = (switches & 0x08) != 0;
    options.savePacketLossPerRecording = (switches & 0x10) != 0;
    clock.step = (2 * kTicksPerMillisecond) << (switches >> 5);

    Connection connection(ConnectionStatus::Connected, "00:1A:7D:DA:71:13", options);
    PacketConsumer consumer(connection, protocol.getLslChannelCount());
    auto* strova = dynamic_cast<ProtocolStrova*>(&protocol);

    const std::size_t frameSize = protocol.getPacketSize();
    ReceivedChunk chunk;
    chunk.time = FrameRunClock::kStart;
    for (std::size_t index = 0, at = 0; at < input.size() && consumer.consumed() < kMostPackets;
         ++index, at += frameSize) {
        if (index == recordFrom && recordFrom != kNever) {
            // As the device API starts a recording: a fresh start time and recording count.
            connection.resetRecordingStart();
            if (strova) strova->clearRecordingCounter();
            connection.status = ConnectionStatus::Recording;
        }
        if (index == recordUntil && recordUntil != kNever) connection.status = ConnectionStatus::Connected;

        const auto piece = input.subspan(at, std::min(frameSize, input.size() - at));
        std::vector<std::uint8_t> frame(piece.begin(), piece.end());
        if (repair) repairFrame(protocol, frame);
        chunk.time += 2 * kTicksPerMillisecond;

        std::shared_ptr<Packet> packet;
        const bool decoded = protocol.parsePacket(frame, packet, connection, chunk);
        require(decoded == (packet != nullptr), "parsePacket's answer and its packet disagree");
        if (!decoded) continue;
        if (strova) {
            for (const auto& interpolated : strova->takePendingInterpolatedPackets()) consumer.consume(interpolated);
        }
        consumer.consume(packet);
    }
}

}  // namespace ostrelle::fuzz
