/*
 * Each C callback becomes one RecordedCall in a single process-wide list that tests read back. The
 * extern "C" functions hand their raw pointers to recordSafely, which copies the text and appends
 * through record. One mutex guards the list, and entries stay until clear runs, so they carry over
 * between tests in the same process.
 */
#include "ostrelle_test/recorded_callbacks.hpp"

#include <exception>
#include <utility>

#include "ostrelle_callbacks.h"

namespace ostrelle_test {

// Built on first use, so a callback arriving during static initialisation still finds a
// constructed object.
RecordedCallbacks& RecordedCallbacks::instance() {
    static RecordedCallbacks callbacks;
    return callbacks;
}

void RecordedCallbacks::record(RecordedCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

// Returns a copy made under the lock, so the caller can iterate while callbacks keep appending.
std::vector<RecordedCall> RecordedCallbacks::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<RecordedCall> RecordedCallbacks::callsTo(const std::string& callback) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedCall> matching;
    for (const auto& call : calls_) {
        if (call.callback == callback) matching.push_back(call);
    }
    return matching;
}

void RecordedCallbacks::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

namespace {

// Constructing std::string from null is undefined, so null becomes empty text; a record can't tell
// the two apart.
std::string copyText(const char* text) { return text ? std::string(text) : std::string(); }

void recordSafely(const char* callback, const char* deviceId, const char* text, float level = 0.0f) noexcept {
    try {
        // The values fill RecordedCall in field order; swapping its string fields would still
        // compile but mix up the texts.
        RecordedCallbacks::instance().record({callback, copyText(deviceId), copyText(text), level});
    } catch (...) {
        // A callback never lets anything escape into the SDK.
    }
}

}  // namespace
}  // namespace ostrelle_test

extern "C" {

void on_battery_level_update(const char* device_id, float battery_level) {
    ostrelle_test::recordSafely("on_battery_level_update", device_id, nullptr, battery_level);
}
void on_device_data_update(const char* device_id, const char* packets_json) {
    ostrelle_test::recordSafely("on_device_data_update", device_id, packets_json);
}
void on_device_status_update(const char* device_id, const char* status_json) {
    ostrelle_test::recordSafely("on_device_status_update", device_id, status_json);
}
void on_firmware_version_update(const char* device_id, const char* firmware_version) {
    ostrelle_test::recordSafely("on_firmware_version_update", device_id, firmware_version);
}
void on_signal_quality_update(const char* device_id, const char* quality_json) {
    ostrelle_test::recordSafely("on_signal_quality_update", device_id, quality_json);
}
void on_notification(const char* notification_json) {
    ostrelle_test::recordSafely("on_notification", nullptr, notification_json);
}
}
