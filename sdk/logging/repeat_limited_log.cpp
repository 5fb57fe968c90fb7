/*
 * Limits how often the same kind of message is logged and counts what was held back.
 * RepeatLimitedLog::write asks its RepeatGate about the kind, then logs the text with the count or
 * drops it. With a 60 second period and calls at 0, 10, 20 and 70 seconds, the first and last are
 * logged, the last with "2 more". Counts still open are logged by the destructor.
 */
#include "logging/repeat_limited_log.hpp"

#include <utility>

namespace ostrelle {

namespace {

// The sink's minimum level applies only here, after the gate, so a message the sink drops has
// still used up its period.
void writeAt(LogLevel level, const std::string& text) {
    switch (level) {
        case LogLevel::INFO: logInfo(text); break;
        case LogLevel::DEBUG: logDebug(text); break;
        case LogLevel::TRACE: logTrace(text); break;
    }
}

}  // namespace

std::string withHeldBackCount(const std::string& text, std::uint64_t heldBack) {
    if (heldBack == 0) return text;
    return text + " (" + std::to_string(heldBack) + " more since the last time it was logged)";
}

RepeatGate::RepeatGate(Clock::duration period, std::function<Clock::time_point()> now)
    : period_(period), now_(std::move(now)) {}

// Empty means hold back; a number, zero included, means log now and mention that many.
std::optional<std::uint64_t> RepeatGate::admit(const std::string& text, LogLevel level) {
    const Clock::time_point now = now_();
    std::lock_guard lock(mutex_);
    const auto found = seen_.find(text);
    if (found == seen_.end()) {
        // Bounds the memory by forgetting all entries, their open counts included.
        if (seen_.size() >= kMostTexts) seen_.clear();
        seen_.emplace(text, Seen{now, 0, level});
        return 0;
    }
    Seen& seen = found->second;
    seen.level = level;
    // Held-back calls leave shownAt alone, so a steady stream still gets through once per period.
    // A gap of exactly one period is let through.
    if (now - seen.shownAt < period_) {
        ++seen.heldBack;
        return std::nullopt;
    }
    const std::uint64_t heldBack = std::exchange(seen.heldBack, 0);
    seen.shownAt = now;
    return heldBack;
}

std::vector<RepeatGate::HeldBack> RepeatGate::takeHeldBack() {
    std::lock_guard lock(mutex_);
    std::vector<HeldBack> held;
    for (auto& [text, seen] : seen_) {
        if (seen.heldBack > 0) held.push_back({text, std::exchange(seen.heldBack, 0), seen.level});
    }
    return held;
}

RepeatLimitedLog::RepeatLimitedLog(RepeatGate::Clock::duration period,
                                   std::function<RepeatGate::Clock::time_point()> now)
    : gate_(period, std::move(now)) {}

// The gate knows only the kind, so these closing lines show it in place of the full text, at the
// level last used.
RepeatLimitedLog::~RepeatLimitedLog() {
    for (const RepeatGate::HeldBack& held : gate_.takeHeldBack())
        writeAt(held.level, withHeldBackCount(held.text, held.count));
}

bool RepeatLimitedLog::write(LogLevel level, const std::string& kind, const std::string& text) {
    const std::optional<std::uint64_t> heldBack = gate_.admit(kind, level);
    if (!heldBack) return false;
    writeAt(level, withHeldBackCount(text, *heldBack));
    return true;
}

}  // namespace ostrelle
