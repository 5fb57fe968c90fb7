/*
 * Renders a six-byte device time as text, returning a message instead of throwing when it cannot.
 */
#include "transport/clock_text.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>

#include "protocols/little_endian.hpp"

namespace ostrelle {

std::string parseClockTimestamp(std::span<const std::uint8_t> response, std::size_t start) {
    if (response.size() < start + 6) {
        return fmt::format("Invalid response: need 6 bytes starting at index {}, but only have {} bytes total", start,
                           response.size());
    }
    const std::uint32_t seconds = little_endian::readU32(response, start);
    const auto minutes = static_cast<std::int16_t>(little_endian::readU16(response, start + 4));
    // The offset is added first, so gmtime_r yields the headset's local time: 1700000000 seconds
    // with 330 minutes gives "2023-11-15 03:43:20 (UTC+5:30)".
    const std::time_t wallClock = static_cast<std::time_t>(seconds) + static_cast<std::time_t>(minutes) * 60;
    std::tm broken{};
    if (::gmtime_r(&wallClock, &broken) == nullptr) return "Error converting timestamp";
    char text[32] = {};
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &broken) == 0) return "Error converting timestamp";

    // The sign is written separately, since -30 minutes has hour part 0 and would lose it; the
    // result is "(UTC-0:30)".
    const int absolute = std::abs(static_cast<int>(minutes));
    std::string offset = fmt::format(" (UTC{}{}", minutes < 0 ? '-' : '+', absolute / 60);
    if (absolute % 60 != 0) offset += fmt::format(":{:02}", absolute % 60);
    return text + offset + ")";
}

}  // namespace ostrelle
