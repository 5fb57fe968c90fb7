#pragma once
// Feeds a run of data frames to one family's decoder as the receive path does, frame by frame, with
// the choices a connection makes (DC-offset filter, gap interpolation, packet-loss files) and a recording
// that starts and stops at frames the input names, and hands every packet to a PacketConsumer.
//
// Input: three bytes of settings, then the frames, each the family's frame size; a shorter tail is
// offered as a frame of its own. Settings byte 0: bit 0 DC-offset filter, bit 1 interpolation, bit 2
// repair every frame (sync byte, header and checksum made right, so the fuzzer reaches the decoding
// behind them), bit 3 and 4 the two packet-loss switches, bits 5-7 the decoding clock's step per frame
// (2 ms << n). Byte 1: the frame at which a recording starts, byte 2 the one at which it stops
// (0xFF: never).
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocols/quorvane_protocol.hpp"

namespace ostrelle::fuzz {

// 100-ns ticks of the decoding clock: a fixed start in 2023, moved on by step at every reading.
struct FrameRunClock {
    static constexpr std::int64_t kStart = 17'000'000'000'000'000;
    std::int64_t now = kStart;
    std::int64_t step = 0;
    std::int64_t operator()() { return now += step; }
};

// The main model's decoder reads clock while decoding (its quality windows); the others do not.
void decodeFrameRun(std::span<const std::uint8_t> input, QuorvaneProtocol& protocol, FrameRunClock& clock);

}  // namespace ostrelle::fuzz
