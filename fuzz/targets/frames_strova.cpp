// The main model's frames through its decoders. Byte 0 chooses the session:
//  - even: a raw session, 63-byte frames through ProtocolStrova (counter gaps, interpolation, signal-quality
//    windows, DC-offset filter, recording counts); the rest is a frame run (support/frame_decoding.hpp);
//  - odd: a metrics session, Bluetooth LE notifications through StrovaEegProcessor, whose reassembled
//    128-byte frames become metrics packets; the rest is notifications, each a length byte and that many
//    bytes (length 0 starts or stops a recording, as the device API tells the processor).
// Every packet goes through what the SDK makes of it (support/packet_consumption.hpp).
#include <cstddef>
#include <cstdint>
#include <span>

#include "device_api/streamer_setup.hpp"
#include "protocols/protocol_strova.hpp"
#include "protocols/strova_eeg_processor.hpp"
#include "protocols/strova_p2_data_packet.hpp"
#include "support/frame_decoding.hpp"
#include "support/fuzz_environment.hpp"
#include "support/packet_consumption.hpp"

namespace {

using namespace ostrelle;

void decodeNotifications(std::span<const std::uint8_t> input) {
    ConnectOptions options;
    options.sessionType = SessionType::Metrics;
    options.connectionType = ConnectionType::Ble;
    Connection connection(ConnectionStatus::Connected, "00:1A:7D:DA:71:13", options);
    fuzz::PacketConsumer consumer(connection, p2Channels().size());
    StrovaEegProcessor processor;
    std::int64_t madeAt = fuzz::FrameRunClock::kStart;
    while (!input.empty()) {
        const std::size_t length = std::min<std::size_t>(input[0], input.size() - 1);
        const auto notification = input.subspan(1, length);
        input = input.subspan(1 + length);
        if (length == 0) {
            if (processor.recordingState() == StrovaEegProcessor::RecordingState::IDLE) {
                processor.startRecording();
                connection.status = ConnectionStatus::Recording;
            } else {
                processor.stopRecording();
                connection.status = ConnectionStatus::Connected;
            }
            continue;
        }
        const auto frame = processor.process(notification.data(), static_cast<std::int32_t>(notification.size()));
        if (!frame) continue;
        madeAt += 2'500'000;  // a metrics frame every 250 ms
        consumer.consume(std::make_shared<ProtocolStrovaP2DataPacket>(*frame, madeAt));
    }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ostrelle::fuzz::quietProcess();
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> input(data, size);
    if ((input[0] & 1) != 0) {
        decodeNotifications(input.subspan(1));
    } else {
        fuzz::FrameRunClock clock;
        ProtocolStrova protocol([&clock] { return clock(); });
        fuzz::decodeFrameRun(input.subspan(1), protocol, clock);
    }
    return 0;
}
