// The six shell callbacks as no-ops, so the benchmark measures the SDK alone.
#include "ostrelle_callbacks.h"

extern "C" {
void on_battery_level_update(const char*, float) {}
void on_device_data_update(const char*, const char*) {}
void on_device_status_update(const char*, const char*) {}
void on_firmware_version_update(const char*, const char*) {}
void on_signal_quality_update(const char*, const char*) {}
void on_notification(const char*) {}
}
