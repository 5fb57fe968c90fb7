#ifndef OSTRELLE_CALLBACKS_H
#define OSTRELLE_CALLBACKS_H
/*
 * Messages from the device SDK to the desktop shell. The SDK calls these six functions by name;
 * the shell defines them. Texts are NUL-terminated UTF-8 and only borrowed for the call;
 * structured data is compact JSON text. A callback may run on any SDK thread, returns nothing
 * and must never let an exception leave it.
 */
#ifdef __cplusplus
extern "C" {
#endif

void on_battery_level_update(const char* device_id, float battery_level);
void on_device_data_update(const char* device_id, const char* packets_json);
void on_device_status_update(const char* device_id, const char* status_json);
void on_firmware_version_update(const char* device_id, const char* firmware_version);
void on_signal_quality_update(const char* device_id, const char* quality_json);
void on_notification(const char* notification_json);

#ifdef __cplusplus
}
#endif

#endif /* OSTRELLE_CALLBACKS_H */
