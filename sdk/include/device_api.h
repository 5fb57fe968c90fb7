#ifndef OSTRELLE_DEVICE_API_H
#define OSTRELLE_DEVICE_API_H
/* The SDK's device API for the desktop shell. Texts are NUL-terminated UTF-8 and only borrowed for
   the call. Every function answers false (or null) for a null required argument and never lets an
   error cross this interface; texts returned through an out-parameter are allocated with malloc
   and released by the caller with free. */
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DeviceApiOpaque* DeviceApiHandle;

/* The process's device API, made on the first call. */
DeviceApiHandle device_api_get_instance(void);
/* Ends every connection (its threads, channels, recording and streamers are stopped and joined, the
   recording written out) and destroys the device API; nothing when there is none. */
void device_api_destroy(void);

/* The device list as a compact JSON array of {"connection_state","id","name","os_status",
   "protocol","status"} objects, with its length in bytes. */
bool device_api_get_devices(DeviceApiHandle api, char** out_json, int32_t* out_length);
/* Attaches the device with the options object (JSON text; "" and "{}" are refused). True once its
   connection thread runs; how the connection goes is told through the callbacks. */
bool device_api_connect(DeviceApiHandle api, const char* device_id, const char* options_json);
bool device_api_disconnect(DeviceApiHandle api, const char* device_id);
bool device_api_start_recording(DeviceApiHandle api, const char* device_id, const char* path, const char* session_name);
bool device_api_stop_recording(DeviceApiHandle api, const char* device_id);
bool device_api_set_module_directory(DeviceApiHandle api, const char* directory);
bool device_api_set_protocol(DeviceApiHandle api, const char* device_id, const char* protocol);
/* device_id may be null; args_json is not read. The result bytes as a JSON array text. */
bool device_api_run_command(DeviceApiHandle api, const char* device_id, const char* command, const char* args_json,
                            char** out_result);

/* The characteristics of the device's Bluetooth LE link as JSON text ("[]" when there are none).
   The text stays the SDK's and is valid until the next call; never null. */
const char* device_api_get_ble_characteristics(const char* device_id);
/* bytes_json: a JSON array of numbers (each kept to its low 8 bits) and booleans. */
bool device_api_ble_write_characteristic(const char* device_id, const char* char_uuid, const char* bytes_json);
bool device_api_ble_subscribe_characteristic(const char* device_id, const char* char_uuid);

/* Whether this application may use Bluetooth now: "granted" (a radio is there and on),
   "not_determined" (the radio is off; device_api_request_bluetooth_permission may switch it on) or
   "denied" (no usable radio or Bluetooth service, or the question failed). A static text; never null. */
const char* device_api_bluetooth_permission_status(void);
/* Switches the default radio on; true when it is on afterwards, false when it could not be. */
bool device_api_request_bluetooth_permission(void);

#ifdef __cplusplus
}
#endif

#endif
