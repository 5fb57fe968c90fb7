// The receive path's framing: a connection's received bytes, cut into receives of varying sizes, through
// ReceiveFraming as the connection thread runs it (sensor-quality messages, command responses, data
// frames, the bytes between them), with the device's CommandEventHandler taking the responses it
// publishes (battery levels, clock answers) and every packet going through what the SDK makes of it.
//
// Input: byte 0 the connection (bits 0-1 family: strova, pavik, drussel, strova; bit 2 metrics
// session; bit 3 recording; bit 4 interpolation; bit 5 DC-offset filter), byte 1 how the rest is cut
// into receives (bits 0-3 a seed, bits 4-7 the largest receive: 1 << n bytes), then the received bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "protocols/protocol_drussel.hpp"
#include "protocols/protocol_pavik.hpp"
#include "protocols/protocol_strova.hpp"
#include "records/connection.hpp"
#include "support/frame_decoding.hpp"
#include "support/fuzz_environment.hpp"
#include "support/packet_consumption.hpp"
#include "transport/command_event_handler.hpp"
#include "transport/receive_framing.hpp"

namespace {

using namespace ostrelle;

constexpr const char* kDeviceId = "00:1A:7D:DA:71:13";

std::shared_ptr<QuorvaneProtocol> protocolOf(std::uint8_t family, fuzz::FrameRunClock& clock) {
    switch (family & 3) {
        case 1: return std::make_shared<ProtocolPavik>();
        case 2: return std::make_shared<ProtocolDrussel>();
        default: return std::make_shared<ProtocolStrova>([&clock] { return clock(); });
    }
}

// The sizes of the receives: a small deterministic generator, so that one input always cuts the same way.
class ReceiveSizes {
public:
    explicit ReceiveSizes(std::uint8_t cut) : state_(0x9E3779B9u ^ (cut & 0x0Fu)), largest_(1u << (cut >> 4)) {}
    std::size_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return 1 + state_ % largest_;
    }

private:
    std::uint32_t state_;
    std::uint32_t largest_;
};

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ostrelle::fuzz::quietProcess();
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t choices = data[0];
    ReceiveSizes sizes(data[1]);
    std::span<const std::uint8_t> received(data + 2, size - 2);

    fuzz::FrameRunClock clock;
    clock.step = 20'000;
    const auto protocol = protocolOf(choices, clock);
    ConnectOptions options;
    const bool metrics = (choices & 0x04) != 0;
    options.sessionType = metrics ? SessionType::Metrics : SessionType::Raw;
    options.enableInterpolation = (choices & 0x10) != 0;
    options.enableDcOffset = (choices & 0x20) != 0;
    Connection connection((choices & 0x08) != 0 ? ConnectionStatus::Recording : ConnectionStatus::Connected, kDeviceId,
                          options);

    fuzz::PacketConsumer consumer(connection, metrics ? 0 : protocol->getLslChannelCount());
    std::size_t commandsSent = 0;
    CommandEventHandler responses(
        *protocol, [&commandsSent](const std::vector<std::uint8_t>&) { ++commandsSent; }, kDeviceId);
    ReceiveFraming framing(protocol);
    framing.setPacketDelivery(
        [&consumer](const std::shared_ptr<Packet>& packet, Connection&) { consumer.consume(packet); });

    ReceiveBuffer buffer;
    ReceivedChunk chunk;
    chunk.time = fuzz::FrameRunClock::kStart;
    while (!received.empty()) {
        const std::size_t count = std::min(sizes.next(), received.size());
        chunk.bytes.assign(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(count));
        chunk.time += 10'000;
        received = received.subspan(count);
        framing.process(chunk, buffer, connection);
    }
    return 0;
}
