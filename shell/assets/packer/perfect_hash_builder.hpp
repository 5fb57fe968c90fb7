#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/perfect_hash.hpp"

namespace ostrelle::shell::packer {

struct PerfectHash {
    std::uint64_t seed = 0;
    std::vector<HashDisplacement> displacements;  // one per bucket
    std::vector<std::size_t> slots;               // the slot of each key, in the order given
};

// A minimal perfect hash over distinct keys: each key gets its own slot in 0..keys.size()-1 through
// hashKey and slotOf. Tries seeds until every bucket finds a displacement.
PerfectHash buildPerfectHash(const std::vector<std::string>& keys);

}  // namespace ostrelle::shell::packer
