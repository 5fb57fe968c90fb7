#include "logging/time_text_cache.hpp"

#include <ctime>
#include <string>
#include <string_view>

#include "logging/time_text.hpp"

namespace ostrelle::time_text_cache {
namespace {

// Both texts end in ".mmm"; for a whole second that is ".000", cut off to keep the rest.
constexpr std::size_t kMillisecondsLength = 4;

std::string wholeSecondText(const std::string& formatted) {
    return formatted.substr(0, formatted.size() - kMillisecondsLength);
}

void appendMilliseconds(fmt::memory_buffer& text, std::int64_t millis) {
    const char digits[kMillisecondsLength] = {'.', static_cast<char>('0' + millis / 100),
                                              static_cast<char>('0' + millis / 10 % 10),
                                              static_cast<char>('0' + millis % 10)};
    text.append(digits, digits + kMillisecondsLength);
}

// The local date and time fields the timestamp text shows. The cache is keyed by them, not by the
// second, so it follows any change of time zone exactly as formatTimestamp does.
struct LocalSecond {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const LocalSecond&) const = default;
};

struct TimestampCache {
    bool filled = false;
    LocalSecond local;
    std::string text;
};

struct ElapsedCache {
    std::int64_t wholeSeconds = -1;
    std::string text;
};

thread_local TimestampCache timestampCache;
thread_local ElapsedCache elapsedCache;

}  // namespace

void appendTimestamp(fmt::memory_buffer& text, std::int64_t ticks) {
    if (ticks < 0) {  // a negative tick count has negative milliseconds, written with their sign
        const std::string formatted = formatTimestamp(ticks);
        text.append(formatted.data(), formatted.data() + formatted.size());
        return;
    }
    const std::int64_t seconds = ticks / kTicksPerSecond;
    const std::int64_t millis = ticks / kTicksPerMillisecond - seconds * 1000;
    const auto time = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&time, &tm);
    const LocalSecond local{tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    TimestampCache& cache = timestampCache;
    if (!cache.filled || !(cache.local == local)) {
        cache.text = wholeSecondText(formatTimestamp(seconds * kTicksPerSecond));
        cache.local = local;
        cache.filled = true;
    }
    text.append(cache.text.data(), cache.text.data() + cache.text.size());
    appendMilliseconds(text, millis);
}

void appendElapsedTime(fmt::memory_buffer& text, std::int64_t ticks) {
    if (ticks < 0) {  // written as "-" and the distance
        const std::string formatted = formatElapsedTime(ticks);
        text.append(formatted.data(), formatted.data() + formatted.size());
        return;
    }
    const std::int64_t ms = ticks / kTicksPerMillisecond;
    const std::int64_t wholeSeconds = ms / 1000;
    ElapsedCache& cache = elapsedCache;
    if (cache.wholeSeconds != wholeSeconds) {
        cache.text = wholeSecondText(formatElapsedTime(wholeSeconds * kTicksPerSecond));
        cache.wholeSeconds = wholeSeconds;
    }
    text.append(cache.text.data(), cache.text.data() + cache.text.size());
    appendMilliseconds(text, ms - wholeSeconds * 1000);
}

}  // namespace ostrelle::time_text_cache
