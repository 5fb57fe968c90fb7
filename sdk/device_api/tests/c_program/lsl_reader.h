#ifndef OSTRELLE_C_PROGRAM_LSL_READER_H
#define OSTRELLE_C_PROGRAM_LSL_READER_H
/* An LSL stream reader for C test programs, over the project's test consumer: it finds a stream on
 * this machine by name (unicast queries to 127.0.0.1 only) and reads its feed. Every function catches
 * everything; a failure is told through the return value and, where there is one, the error text. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LslReader LslReader;

/* Resolves the stream named stream_name (no quote characters) and opens a feed of it, asking
 * for a buffer of max_buffered samples; the two test samples of the handshake are checked and
 * skipped. Null after timeout_seconds without an answer or on any failure, with the reason in
 * error (error_size bytes, may be null). */
LslReader* lsl_reader_open(const char* stream_name, double timeout_seconds, int64_t max_buffered, char* error,
                           size_t error_size);
/* The channel count the stream announced. */
int32_t lsl_reader_channel_count(const LslReader* reader);
/* Reads the next sample into values (room for the channel count) and its time stamp (may be null).
 * 1 on success, 0 when none came within timeout_seconds or the feed ended. */
int lsl_reader_next(LslReader* reader, float* values, double* timestamp, double timeout_seconds);
/* Closes the feed; nothing for null. */
void lsl_reader_close(LslReader* reader);

#ifdef __cplusplus
}
#endif

#endif
