/*
 * Numbers the chunks of a link from 1 and alters those whose number is a multiple of a fault's
 * interval. A held-back chunk stays in the shaper between calls, so the order of calls decides
 * what it follows.
 */
#include "chunk_faults.hpp"

#include <algorithm>

#include "ostrelle_sim/wire.hpp"

namespace ostrelle::sim {

namespace {

constexpr std::uint8_t kExtraPayloadByte = 0xEE;

// An interval of 0 switches the fault off.
bool picked(std::uint32_t every, std::uint64_t number) { return every != 0 && number % every == 0; }

}  // namespace

std::vector<Bytes> ChunkShaper::pass(Bytes chunk, const ChunkFaults& faults) {
    const std::uint64_t number = ++made_;
    // A dropped chunk is counted too, and leaves a held-back one waiting.
    if (picked(faults.dropEvery, number)) return {};
    if (picked(faults.extraEvery, number)) {
        chunk.insert(chunk.end(), faults.extraBytes, kExtraPayloadByte);
        // The length field is one byte, so a longer payload is given as 255.
        const std::size_t payload = chunk.size() - wire::kEegChunkHeaderSize;
        chunk[wire::kEegChunkLengthAt] = static_cast<std::uint8_t>(std::min<std::size_t>(payload, 255));
    }
    if (picked(faults.lengthEvery, number)) chunk[wire::kEegChunkLengthAt] = faults.length;
    std::vector<Bytes> copies{chunk};
    if (picked(faults.duplicateEvery, number)) copies.push_back(std::move(chunk));
    // A chunk held back is sent behind this one; this one is then never held back itself.
    if (heldBack_.empty() && picked(faults.swapEvery, number)) {
        heldBack_ = std::move(copies);
        return {};
    }
    copies.insert(copies.end(), std::make_move_iterator(heldBack_.begin()), std::make_move_iterator(heldBack_.end()));
    heldBack_.clear();
    return copies;
}

}  // namespace ostrelle::sim
