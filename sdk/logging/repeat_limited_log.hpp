#pragma once
// Log lines that a headset can make repeat without end (a refused frame, a discarded byte): the first
// line of each text is written as it is, then that text at most once a period, followed by how many
// were held back since it was last written. A held-back count still open is written when the object
// goes. One per decoder or stream, so one device's flood never hides another's lines.
// A line that carries a value from the device (a length byte, a size, a level) is limited by its kind,
// the text without the value: otherwise each value would be a text of its own and pass the limit. The
// line written is still the one with the value (the first of each period); a count written when the
// object goes shows the kind.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "logging/logger.hpp"

namespace ostrelle {

// Decides, per text, whether an occurrence is shown now; answers how many were held back before it.
class RepeatGate {
public:
    using Clock = std::chrono::steady_clock;
    explicit RepeatGate(
        Clock::duration period = std::chrono::seconds(1),
        std::function<Clock::time_point()> now = [] { return Clock::now(); });

    struct HeldBack {
        std::string text;
        std::uint64_t count = 0;
        LogLevel level = LogLevel::INFO;  // of the text's last occurrence
    };

    // The number of occurrences of the text held back since it was last shown, when this one is to
    // be shown; nothing when this one is held back.
    std::optional<std::uint64_t> admit(const std::string& text, LogLevel level = LogLevel::INFO);
    // Every text with occurrences held back; their counts start again from zero.
    std::vector<HeldBack> takeHeldBack();

private:
    struct Seen {
        Clock::time_point shownAt;
        std::uint64_t heldBack = 0;
        LogLevel level = LogLevel::INFO;
    };
    // More distinct texts than this and the oldest knowledge is dropped (the texts and kinds come from
    // a fixed set of refusals).
    static constexpr std::size_t kMostTexts = 512;

    const Clock::duration period_;
    const std::function<Clock::time_point()> now_;
    std::mutex mutex_;
    std::unordered_map<std::string, Seen> seen_;
};

class RepeatLimitedLog {
public:
    explicit RepeatLimitedLog(
        RepeatGate::Clock::duration period = std::chrono::seconds(1),
        std::function<RepeatGate::Clock::time_point()> now = [] { return RepeatGate::Clock::now(); });
    ~RepeatLimitedLog();
    RepeatLimitedLog(const RepeatLimitedLog&) = delete;
    RepeatLimitedLog& operator=(const RepeatLimitedLog&) = delete;

    // Each answers whether the line was written now (false: held back).
    bool info(const std::string& text) { return write(LogLevel::INFO, text, text); }
    bool debug(const std::string& text) { return write(LogLevel::DEBUG, text, text); }
    bool trace(const std::string& text) { return write(LogLevel::TRACE, text, text); }
    // Lines that carry a value: limited by their kind (the text without the value) instead.
    bool info(const std::string& kind, const std::string& text) { return write(LogLevel::INFO, kind, text); }
    bool debug(const std::string& kind, const std::string& text) { return write(LogLevel::DEBUG, kind, text); }
    bool trace(const std::string& kind, const std::string& text) { return write(LogLevel::TRACE, kind, text); }

private:
    bool write(LogLevel level, const std::string& kind, const std::string& text);

    RepeatGate gate_;
};

// "<text> (<count> more since the last time it was logged)"
std::string withHeldBackCount(const std::string& text, std::uint64_t heldBack);

}  // namespace ostrelle
