// The six callbacks the SDK calls by name, for fuzz targets: they show nothing, but every text the
// SDK documents as JSON must be JSON (valid UTF-8 among it), since the page parses each one.
#include <nlohmann/json.hpp>

#include "ostrelle_callbacks.h"
#include "support/fuzz_environment.hpp"

namespace {

void requireJson(const char* text, const char* callback) {
    ostrelle::fuzz::require(text != nullptr && nlohmann::json::accept(text), callback);
}

}  // namespace

extern "C" {

void on_battery_level_update(const char* device_id, float) {
    ostrelle::fuzz::require(device_id != nullptr, "on_battery_level_update without a device id");
}

void on_device_data_update(const char* device_id, const char* packets_json) {
    ostrelle::fuzz::require(device_id != nullptr, "on_device_data_update without a device id");
    requireJson(packets_json, "on_device_data_update: the packet batch is not JSON");
}

void on_device_status_update(const char* device_id, const char* status_json) {
    ostrelle::fuzz::require(device_id != nullptr, "on_device_status_update without a device id");
    requireJson(status_json, "on_device_status_update: the status is not JSON");
}

void on_firmware_version_update(const char* device_id, const char* firmware_version) {
    ostrelle::fuzz::require(device_id != nullptr && firmware_version != nullptr, "on_firmware_version_update");
}

void on_signal_quality_update(const char* device_id, const char* quality_json) {
    ostrelle::fuzz::require(device_id != nullptr, "on_signal_quality_update without a device id");
    requireJson(quality_json, "on_signal_quality_update: the ratings are not JSON");
}

void on_notification(const char* notification_json) {
    requireJson(notification_json, "on_notification: the notification is not JSON");
}

}  // extern "C"
