#pragma once
// The two time texts of every packet form, exactly as formatTimestamp and formatElapsedTime make
// them, with the text up to the second kept per thread: packets come hundreds a second, so the
// date and time are formatted about once a second instead of once a packet.
#include <cstdint>

#include <fmt/format.h>

namespace ostrelle::time_text_cache {

// Appends formatTimestamp(ticks).
void appendTimestamp(fmt::memory_buffer& text, std::int64_t ticks);
// Appends formatElapsedTime(ticks).
void appendElapsedTime(fmt::memory_buffer& text, std::int64_t ticks);

}  // namespace ostrelle::time_text_cache
