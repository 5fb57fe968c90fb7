#pragma once
// Bytes as one delivery of the transport brought them, stamped with the system clock; or the mark
// that the link ended by itself there (nothing follows it).
#include <cstdint>
#include <vector>

namespace ostrelle {

struct ReceivedChunk {
    std::int64_t time = 0;  // 100-ns ticks since 1970-01-01 UTC at delivery
    std::vector<std::uint8_t> bytes;
    bool linkLost = false;  // no bytes: the link was lost after the chunks before this one
};

}  // namespace ostrelle
