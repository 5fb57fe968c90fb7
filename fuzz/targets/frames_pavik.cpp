// The 88-byte frames of the 12-channel motion family through its decoder (ProtocolPavik): the input is a frame run
// (support/frame_decoding.hpp), and every packet goes through what the SDK makes of it
// (support/packet_consumption.hpp).
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocols/protocol_pavik.hpp"
#include "support/frame_decoding.hpp"
#include "support/fuzz_environment.hpp"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ostrelle::fuzz::quietProcess();
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ostrelle::fuzz::FrameRunClock clock;
    ostrelle::ProtocolPavik protocol;
    ostrelle::fuzz::decodeFrameRun(std::span<const std::uint8_t>(data, size), protocol, clock);
    return 0;
}
