#ifndef OSTRELLE_LSL_C_H
#define OSTRELLE_LSL_C_H
/* The part of the Lab Streaming Layer C interface that Ostrelle uses: stream descriptions with
 * their metadata tree, float outlets and the library clock. Names, signatures, constants and
 * behaviour follow liblsl's public interface, so the real library can be linked in its place. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LIBLSL_C_API __attribute__((visibility("default")))

/* Nominal rate of a stream without a regular sampling rate. */
#define LSL_IRREGULAR_RATE 0.0
/* Time stamp meaning "previous time stamp plus one sample period". */
#define LSL_DEDUCED_TIMESTAMP (-1.0)
/* A very large time-out (about a year). */
#define LSL_FOREVER 32000000.0
/* Leave a choice to the library. */
#define LSL_NO_PREFERENCE 0

typedef enum {
    cft_float32 = 1,
    cft_double64 = 2,
    cft_string = 3,
    cft_int32 = 4,
    cft_int16 = 5,
    cft_int8 = 6,
    cft_int64 = 7,
    cft_undefined = 0
} lsl_channel_format_t;

typedef enum {
    lsl_no_error = 0,
    lsl_timeout_error = -1,
    lsl_lost_error = -2,
    lsl_argument_error = -3,
    lsl_internal_error = -4
} lsl_error_code_t;

typedef enum {
    transp_default = 0,
    /* max_buffered counts samples instead of seconds */
    transp_bufsize_samples = 1,
    /* max_buffered counts thousandths of a second */
    transp_bufsize_thousandths = 2
} lsl_transport_options_t;

typedef struct lsl_streaminfo_struct_* lsl_streaminfo;
typedef struct lsl_outlet_struct_* lsl_outlet;
typedef struct lsl_xml_ptr_struct_* lsl_xml_ptr;

/* Library facts. */
extern LIBLSL_C_API int32_t lsl_protocol_version(void);
extern LIBLSL_C_API int32_t lsl_library_version(void);
/* Seconds on the library's monotonic clock; the clock of every time stamp it makes. */
extern LIBLSL_C_API double lsl_local_clock(void);
/* Text of the error of the calling thread's last failed call (empty when none). */
extern LIBLSL_C_API const char* lsl_last_error(void);
/* Releases a text returned by the library. */
extern LIBLSL_C_API void lsl_destroy_string(char* s);

/* Stream descriptions. Returns null (see lsl_last_error) for an empty name, a negative channel
 * count or rate, or an unknown channel format. */
extern LIBLSL_C_API lsl_streaminfo lsl_create_streaminfo(const char* name, const char* type, int32_t channel_count,
                                                         double nominal_srate, lsl_channel_format_t channel_format,
                                                         const char* source_id);
extern LIBLSL_C_API lsl_streaminfo lsl_copy_streaminfo(lsl_streaminfo info);
extern LIBLSL_C_API void lsl_destroy_streaminfo(lsl_streaminfo info);
extern LIBLSL_C_API const char* lsl_get_name(lsl_streaminfo info);
extern LIBLSL_C_API const char* lsl_get_type(lsl_streaminfo info);
extern LIBLSL_C_API int32_t lsl_get_channel_count(lsl_streaminfo info);
extern LIBLSL_C_API double lsl_get_nominal_srate(lsl_streaminfo info);
extern LIBLSL_C_API lsl_channel_format_t lsl_get_channel_format(lsl_streaminfo info);
extern LIBLSL_C_API const char* lsl_get_source_id(lsl_streaminfo info);
extern LIBLSL_C_API int32_t lsl_get_version(lsl_streaminfo info);
extern LIBLSL_C_API double lsl_get_created_at(lsl_streaminfo info);
extern LIBLSL_C_API const char* lsl_get_uid(lsl_streaminfo info);
extern LIBLSL_C_API const char* lsl_get_session_id(lsl_streaminfo info);
extern LIBLSL_C_API const char* lsl_get_hostname(lsl_streaminfo info);
/* The whole description as XML; release it with lsl_destroy_string. */
extern LIBLSL_C_API char* lsl_get_xml(lsl_streaminfo info);
/* Whether the description matches an XPath 1.0 query, evaluated with <info> as context. */
extern LIBLSL_C_API int32_t lsl_stream_info_matches_query(lsl_streaminfo info, const char* query);

/* The metadata tree under <desc>. Element handles stay valid as long as their stream info. */
extern LIBLSL_C_API lsl_xml_ptr lsl_get_desc(lsl_streaminfo info);
/* Appends an element and returns it. */
extern LIBLSL_C_API lsl_xml_ptr lsl_append_child(lsl_xml_ptr e, const char* name);
/* Appends an element holding a text value and returns e. */
extern LIBLSL_C_API lsl_xml_ptr lsl_append_child_value(lsl_xml_ptr e, const char* name, const char* value);
extern LIBLSL_C_API lsl_xml_ptr lsl_first_child(lsl_xml_ptr e);
extern LIBLSL_C_API lsl_xml_ptr lsl_next_sibling(lsl_xml_ptr e);
extern LIBLSL_C_API lsl_xml_ptr lsl_child(lsl_xml_ptr e, const char* name);
extern LIBLSL_C_API int32_t lsl_empty(lsl_xml_ptr e);
extern LIBLSL_C_API const char* lsl_name(lsl_xml_ptr e);
extern LIBLSL_C_API const char* lsl_child_value_n(lsl_xml_ptr e, const char* name);

/* Outlets. Only float32 outlets are offered. Returns null (see lsl_last_error) on failure. */
extern LIBLSL_C_API lsl_outlet lsl_create_outlet_ex(lsl_streaminfo info, int32_t chunk_size, int32_t max_buffered,
                                                    lsl_transport_options_t flags);
extern LIBLSL_C_API lsl_outlet lsl_create_outlet(lsl_streaminfo info, int32_t chunk_size, int32_t max_buffered);
/* Withdraws the stream: discovery stops being answered and every feed is closed. */
extern LIBLSL_C_API void lsl_destroy_outlet(lsl_outlet out);
/* A copy of the outlet's full description (uid, ports, ...); release it with lsl_destroy_streaminfo. */
extern LIBLSL_C_API lsl_streaminfo lsl_get_info(lsl_outlet out);
extern LIBLSL_C_API int32_t lsl_have_consumers(lsl_outlet out);
extern LIBLSL_C_API int32_t lsl_wait_for_consumers(lsl_outlet out, double timeout);
/* Pushes one sample of channel_count values. A time stamp of 0.0 means "now"; the pushthrough flag
 * is accepted for compatibility (every sample is sent at once). Returns an lsl_error_code_t. */
extern LIBLSL_C_API int32_t lsl_push_sample_f(lsl_outlet out, const float* data);
extern LIBLSL_C_API int32_t lsl_push_sample_ft(lsl_outlet out, const float* data, double timestamp);
extern LIBLSL_C_API int32_t lsl_push_sample_ftp(lsl_outlet out, const float* data, double timestamp,
                                                int32_t pushthrough);

#ifdef __cplusplus
}
#endif

#endif
