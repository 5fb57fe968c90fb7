#ifndef OSTRELLE_LOGGER_API_H
#define OSTRELLE_LOGGER_API_H
/* The SDK logger's flat interface for the desktop shell. Texts are NUL-terminated UTF-8. */
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* LoggerApiHandle;

/* Creates the logger API once (installing the log sink); later calls return the same handle.
   A null text stands for "unknown". */
LoggerApiHandle logger_api_create(const char* version, const char* platform, const char* releaseType);
/* The logger API, made with unknown identity texts when none exists yet. */
LoggerApiHandle logger_api_get_instance(void);
/* The current level name in a malloc'd text the caller frees. */
bool logger_api_get_level(LoggerApiHandle api, char** out);
/* Applies "TRACE", "DEBUG" or "INFO" (any other name as INFO) and stores it in "storage.json". */
bool logger_api_set_level(LoggerApiHandle api, const char* level);
/* Destroys the API object; the installed sink and its level stay. */
void logger_api_destroy(void);

#ifdef __cplusplus
}
#endif

#endif
