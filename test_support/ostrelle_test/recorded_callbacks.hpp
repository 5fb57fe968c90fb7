#pragma once
// Test stand-in for the shell: defines the six SDK callbacks and records every call.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace ostrelle_test {

struct RecordedCall {
    std::string callback;  // e.g. "on_signal_quality_update"
    std::string deviceId;  // empty for on_notification
    std::string text;      // JSON or firmware text; empty for on_battery_level_update
    float batteryLevel = 0.0f;
};

class RecordedCallbacks {
public:
    static RecordedCallbacks& instance();

    void record(RecordedCall call);
    std::vector<RecordedCall> calls() const;
    std::vector<RecordedCall> callsTo(const std::string& callback) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedCall> calls_;
};

}  // namespace ostrelle_test
