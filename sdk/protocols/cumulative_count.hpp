#pragma once
// The main model's cumulative packet counts run for the life of a connection; moving one by a
// number of packets wraps at 32 bits (after weeks of streaming) instead of overflowing.
#include <cstdint>

namespace ostrelle::cumulative_count {

inline std::int32_t moved(std::int32_t count, std::int64_t packets) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + static_cast<std::uint32_t>(packets));
}

}  // namespace ostrelle::cumulative_count
