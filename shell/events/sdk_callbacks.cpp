// The six functions the SDK calls into the shell. Each turns its message into one page event and
// returns; none blocks on the page, and nothing thrown leaves them into the SDK.
#include <chrono>

#include "c_boundary.hpp"
#include "events/event_payloads.hpp"
#include "events/event_routes.hpp"
#include "ostrelle_callbacks.h"

namespace {

using ostrelle::guarded;
using ostrelle::shell::EventRoutes;

// A message the page cannot get is dropped with a line on standard error; the SDK never sees the failure.
void emitDeviceJson(const char* callback, const char* deviceId, const char* json, const char* event) {
    guarded(callback, [&] {
        const auto payload = ostrelle::shell::sdkJsonPayload(json);
        if (!payload) return;
        EventRoutes::instance().emitForDevice(ostrelle::shell::readSdkText(deviceId), event, *payload);
    });
}

}  // namespace

extern "C" {

void on_device_data_update(const char* device_id, const char* packets_json) {
    emitDeviceJson("on_device_data_update", device_id, packets_json, "device-data-update");
}

void on_device_status_update(const char* device_id, const char* status_json) {
    emitDeviceJson("on_device_status_update", device_id, status_json, "device-status-update");
}

void on_signal_quality_update(const char* device_id, const char* quality_json) {
    emitDeviceJson("on_signal_quality_update", device_id, quality_json, "signal-quality-update");
}

void on_battery_level_update(const char* device_id, float battery_level) {
    guarded("on_battery_level_update", [&] {
        const auto id = ostrelle::shell::readSdkText(device_id);
        EventRoutes::instance().emitForDevice(
            id, "battery-level-update",
            ostrelle::shell::batteryLevelPayload(id, battery_level, std::chrono::system_clock::now()));
    });
}

void on_firmware_version_update(const char* device_id, const char* firmware_version) {
    guarded("on_firmware_version_update", [&] {
        const auto id = ostrelle::shell::readSdkText(device_id);
        EventRoutes::instance().emitForDevice(
            id, "firmware-version-update",
            ostrelle::shell::firmwareVersionPayload(id, ostrelle::shell::readSdkText(firmware_version)));
    });
}

void on_notification(const char* notification_json) {
    guarded("on_notification", [&] {
        const auto payload = ostrelle::shell::sdkJsonPayload(notification_json);
        if (payload) EventRoutes::instance().emitForApplication("notifications", *payload);
    });
}

}  // extern "C"
