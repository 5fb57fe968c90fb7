#pragma once
// Bytes as one delivery of the transport brought them, stamped with the system clock.
#include <cstdint>
#include <vector>

namespace ostrelle {

struct ReceivedChunk {
    std::int64_t time = 0;  // 100-ns ticks since 1970-01-01 UTC at delivery
    std::vector<std::uint8_t> bytes;
};

}  // namespace ostrelle
