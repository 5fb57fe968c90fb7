#pragma once
// The EEG-chunk faults of one GATT link, applied to its chunks in the order they are made.
#include <cstdint>
#include <optional>
#include <vector>

#include "ostrelle_sim/bytes.hpp"
#include "ostrelle_sim/config.hpp"

namespace ostrelle::sim {

// Used by the link's streaming thread only.
class ChunkShaper {
public:
    // The notifications to send for the next chunk made: none (dropped, or held back to follow the next chunk),
    // one, or more (a duplicate, a chunk held back before).
    std::vector<Bytes> pass(Bytes chunk, const ChunkFaults& faults);

private:
    std::uint64_t made_ = 0;
    std::vector<Bytes> heldBack_;  // the copies of a chunk waiting for the next chunk that goes out
};

}  // namespace ostrelle::sim
