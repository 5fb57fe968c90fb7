/*
 * The SDK driven the way a C host drives it, through sdk/include alone: one headset of each family
 * served by the real simulator executable, attached over RFCOMM, recorded for about two seconds,
 * read back from the CSV files, the main model's LSL stream read by a consumer, then detached, with
 * the device list showing every status in turn. Exits 0 when everything held; otherwise prints what
 * failed on stderr, keeps the temporary folder (with the SDK's log) and exits 1.
 */
#define _XOPEN_SOURCE 700

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <math.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "device_api.h"
#include "logger_api.h"
#include "lsl_reader.h"
#include "ostrelle_callbacks.h"

/* POSIX leaves this declaration to the program. It goes to posix_spawn, so the simulator inherits
   the environment as main has set it. */
extern char** environ;

#ifndef OSTRELLE_HEADSET_SIM_PATH
#error "OSTRELLE_HEADSET_SIM_PATH must name the simulator executable"
#endif
#ifndef OSTRELLE_LSL_TEST_CONFIG
#error "OSTRELLE_LSL_TEST_CONFIG must name the machine-scope LSL configuration"
#endif

/* kMain has to stay the index of the main model's row in kDevices; LSL, the firmware check and the
   per-packet counters all depend on it. */
enum { kDeviceCount = 3, kMain = 0 };

/* One headset of each family; the main model streams to LSL under a name of this run's own. */
static const struct {
    const char* id;
    const char* family;
    const char* name;
    const char* protocol;
    float battery; /* the two-byte families report it when attached */
} kDevices[kDeviceCount] = {
    {"02:0E:57:00:00:31", "strova", "Strova Tessel", "ProtocolStrova", 87.0f},
    {"02:0E:57:00:00:32", "pavik", "Pavik", "ProtocolPAVIK", 64.5f},
    {"02:0E:57:00:00:33", "drussel", "Drussel", "ProtocolDrussel", 55.0f},
};
/* Written into the simulator's configuration for the main model and compared with what the
   firmware callback delivered. */
static const char* const kMainFirmware = "2.7.1";

/* The main model's CSV columns with enableLsl and enableInterpolation. */
static const char* const kMainHeader =
    "BluetoothTimestamp,EpochTimestamp,CSVCumulativeCounter,LSLCumulativeCounter,HWCounter,Ref,DRL,"
    "Ch1RawEEG,Ch2RawEEG,Ch3RawEEG,Ch4RawEEG,Ch5RawEEG,Ch6RawEEG,Ch7RawEEG,Ch8RawEEG,Ch9RawEEG,Ch10RawEEG,"
    "Ch11RawEEG,Ch12RawEEG,Interpolated";
/* Twenty columns are two times, three counters, Ref and DRL, twelve channels and the flag. The
   sixteen LSL channels are the twelve, Ref, DRL and two counters. */
enum { kMainColumns = 20, kMainLslChannels = 16 };

/* Seconds. This limit applies to each device's wait for "connected"; kStepWait bounds most other
   waits. */
static const double kConnectWait = 60.0;
static const double kStepWait = 20.0;
static const unsigned kWatchdogSeconds = 270; /* below the CTest time-out, so a hang inside a call says so */

/* ---------------------------------------------------------------- failing ---------------- */

static char tempRoot[256];
/* Read in the signal handler, hence volatile. The value -1 means no child, and it must not reach
   kill, where it would address every process this one may signal; that is why uses after a
   possible failure test for > 0. */
static volatile pid_t simPid = -1;

/* Waits after SIGKILL so that the child is reaped, then forgets the pid so that a second call does
   nothing. */
static void stopSimulatorNow(void) {
    if (simPid > 0) {
        kill(simPid, SIGKILL);
        waitpid(simPid, NULL, 0);
        simPid = -1;
    }
}

/* Ends the program at once: SDK threads may still run, so no exit handlers. */
static void fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    fputs("device_api_c_program: FAILED: ", stderr);
    vfprintf(stderr, format, arguments);
    fputc('\n', stderr);
    va_end(arguments);
    /* tempRoot is empty until main fills it and is emptied again when mkdtemp fails, so a folder
       is named only when there is one. */
    if (tempRoot[0]) fprintf(stderr, "device_api_c_program: files kept in %s\n", tempRoot);
    /* _exit does not flush stdio, so this has to come before it. */
    fflush(stderr);
    stopSimulatorNow();
    _exit(1);
}

/* The loop makes the macro a single statement, usable in an if without braces. The message
   arguments are evaluated only on failure. Some of them lock recordMutex, such as
   newestPageCounter(), so those checks must not run with it held. */
#define CHECK(condition, ...)                \
    do {                                     \
        if (!(condition)) fail(__VA_ARGS__); \
    } while (0)

/* The watchdog's alarm, or a stop from outside (a time-out of the test runner): the simulator must
 * not outlive the program. */
static void onStopSignal(int signal) {
    /* A handler may interrupt malloc or stdio, so it cannot use fail or fprintf; the text goes out
       through write. The static arrays let sizeof give the lengths, less one for the final NUL. */
    static const char hang[] = "device_api_c_program: FAILED: no progress within the watchdog time (a call hangs)\n";
    static const char stopped[] = "device_api_c_program: FAILED: stopped by a signal\n";
    const bool watchdog = signal == SIGALRM;
    ssize_t ignored = write(STDERR_FILENO, watchdog ? hang : stopped, watchdog ? sizeof hang - 1 : sizeof stopped - 1);
    if (tempRoot[0]) {
        static const char kept[] = "device_api_c_program: files kept in ";
        ignored = write(STDERR_FILENO, kept, sizeof kept - 1);
        ignored = write(STDERR_FILENO, tempRoot, strlen(tempRoot));
        ignored = write(STDERR_FILENO, "\n", 1);
    }
    (void)ignored;
    /* There is no waitpid here: the program ends on the next line and the system reaps the child. */
    if (simPid > 0) kill(simPid, SIGKILL);
    _exit(1);
}

/* ---------------------------------------------------------------- time ------------------- */

static double nowSeconds(void) {
    /* The monotonic clock does not jump when the wall clock is set, so deadlines built on it keep
       their length. */
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void sleepMilliseconds(long milliseconds) {
    /* Split into whole seconds and nanoseconds: 2000 gives 2 s and 0 ns, 20 gives 0 s and
       20,000,000 ns. */
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    /* nanosleep stores the time still left back into pause, so an interrupted sleep goes on for
       the remainder and does not start over. */
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

/* ---------------------------------------------------------------- light JSON reading ----- */

/* The end of the JSON value starting at text (a string, object, array or scalar), or null when it
 * is cut short. Enough for the SDK's compact texts; nothing is validated beyond nesting. */
static const char* skipValue(const char* text) {
    if (*text == '"') {
        for (++text; *text && *text != '"'; ++text) {
            /* A backslash takes the next character with it, so an escaped quote does not end the
               string. */
            if (*text == '\\' && text[1]) ++text;
        }
        return *text ? text + 1 : NULL;
    }
    if (*text == '{' || *text == '[') {
        /* One depth serves braces and brackets alike, so closing a brace with a bracket is not
           noticed. */
        int depth = 0;
        for (; *text; ++text) {
            /* Strings are passed over whole so that brackets inside them do not count: in
               {"a":"}"} the first closing brace is text. The loop adds one to text, hence end - 1. */
            if (*text == '"') {
                const char* end = skipValue(text);
                if (!end) return NULL;
                text = end - 1;
            } else if (*text == '{' || *text == '[') {
                ++depth;
            } else if (*text == '}' || *text == ']') {
                if (--depth == 0) return text + 1;
            }
        }
        return NULL;
    }
    while (*text && *text != ',' && *text != '}' && *text != ']') ++text;
    /* A scalar ends before the comma or closing bracket that follows it, or at the end of the
       text. */
    return text;
}

/* Points into a text owned elsewhere and has no NUL at its end, so it is usable only while that
   text lives. */
typedef struct {
    const char* start;
    size_t length;
} Span;

/* Splits a JSON array of objects into its objects; the number found, or -1 when the text is not
 * such an array. */
static int arrayObjects(const char* text, Span* objects, int capacity) {
    int count = 0;
    /* Blanks around brackets and commas are not accepted, nor is anything after the closing
       bracket; both give -1. */
    if (!text || *text != '[') return -1;
    ++text;
    if (*text == ']') return text[1] == '\0' ? 0 : -1;
    for (;;) {
        if (*text != '{') return -1;
        const char* end = skipValue(text);
        if (!end) return -1;
        /* Objects beyond capacity are still counted, just not stored. A call with a null array and
           capacity 0 therefore only counts, and the result can be larger than capacity. */
        if (count < capacity) {
            objects[count].start = text;
            objects[count].length = (size_t)(end - text);
        }
        ++count;
        if (*end == ']') return end[1] == '\0' ? count : -1;
        if (*end != ',') return -1;
        text = end + 1;
    }
}

/* The position right after "key": inside the object span, or null. */
static const char* memberValue(Span object, const char* key) {
    char pattern[64];
    /* The opening quote is part of the pattern, so "status" does not match inside "os_status". The
       first match wins, whatever its nesting depth, and a blank before the colon would hide the
       member. */
    snprintf(pattern, sizeof pattern, "\"%s\":", key);
    const size_t patternLength = strlen(pattern);
    for (const char* at = object.start; at + patternLength <= object.start + object.length; ++at) {
        if (memcmp(at, pattern, patternLength) == 0) return at + patternLength;
    }
    return NULL;
}

/* The string member key of the object copied into out; false when absent or not a string. */
static bool stringMember(Span object, const char* key, char* out, size_t size) {
    const char* value = memberValue(object, key);
    if (!value || *value != '"') return false;
    const char* end = skipValue(value);
    if (!end || end > object.start + object.length) return false;
    /* end - value includes both quotes: for "failed" it is 8, so 6 characters are copied. Escape
       sequences are copied as they stand. */
    const size_t length = (size_t)(end - value) - 2;
    /* A text that does not fit is refused and not cut, so a comparison cannot succeed on a
       shortened value. */
    if (length + 1 > size) return false;
    memcpy(out, value + 1, length);
    out[length] = '\0';
    return true;
}

static bool integerMember(Span object, const char* key, long long* out) {
    const char* value = memberValue(object, key);
    if (!value) return false;
    char* end = NULL;
    errno = 0;
    *out = strtoll(value, &end, 10);
    /* The number has to be followed by a comma or a closing brace, which turns away 12.5 and
       12abc; errno catches values outside the range of long long. */
    return errno == 0 && end != value && (*end == ',' || *end == '}');
}

/* ---------------------------------------------------------------- callbacks -------------- */

enum { kKeptTexts = 256 };

/* What the callbacks have reported for one device. Callbacks write it and the main thread reads
   it, both under recordMutex. The kept texts and the counter array are heap copies that stay until
   the program ends. */
typedef struct {
    long batches;
    long packets;
    long malformedBatches;
    long long* lslCounters; /* main model: lslCumulativeCounter of every page packet, in arrival order */
    size_t counterCount;
    size_t counterCapacity;
    /* Once set it stays set: a packet had no readable counter, or there was no memory to keep it. */
    bool counterMissing;
    char* statusTexts[kKeptTexts];
    int statusCount;
    long malformedStatus;
    float lastBattery;
    long batteryUpdates;
    long firmwareUpdates;
    char firmware[64];
    long qualityUpdates;
    long malformedQuality;
} DeviceRecord;

/* Guards records, the kept notifications and their number, and callbacksForUnknownDevices. */
static pthread_mutex_t recordMutex = PTHREAD_MUTEX_INITIALIZER;
static DeviceRecord records[kDeviceCount];
static char* notificationTexts[kKeptTexts];
static int notificationCount;
/* Counts calls with an id that is not in kDevices or is null; main requires it to be zero at the
   end. */
static long callbacksForUnknownDevices;

static int deviceIndex(const char* id) {
    for (int i = 0; i < kDeviceCount; ++i) {
        if (id && strcmp(id, kDevices[i].id) == 0) return i;
    }
    return -1;
}

/* Callbacks run on SDK threads: they copy or parse what they need first and hold the lock only to
 * store it. */
void on_device_data_update(const char* device_id, const char* packets_json) {
    const int index = deviceIndex(device_id);
    /* The first pass only counts and also finds malformed texts, which give -1. The second pass,
       with spans, is made for the main model alone. */
    const int count = arrayObjects(packets_json, NULL, 0);
    long long* counters = NULL;
    size_t counterCount = 0;
    bool missing = false;
    if (index == kMain && count > 0) {
        Span* objects = malloc((size_t)count * sizeof *objects);
        counters = malloc((size_t)count * sizeof *counters);
        if (objects && counters && arrayObjects(packets_json, objects, count) == count) {
            for (int i = 0; i < count; ++i) {
                /* Readable counters are packed at the front. On failure the slot may already have
                   been written, but counterCount stays put, so the next packet reuses it. */
                if (integerMember(objects[i], "lslCumulativeCounter", &counters[counterCount])) {
                    ++counterCount;
                } else {
                    missing = true;
                }
            }
        } else {
            missing = true;
        }
        free(objects);
    }
    pthread_mutex_lock(&recordMutex);
    if (index < 0) {
        ++callbacksForUnknownDevices;
    } else {
        DeviceRecord* record = &records[index];
        ++record->batches;
        if (count < 0) {
            ++record->malformedBatches;
        } else {
            record->packets += count;
        }
        /* Combined with the old value so that a later complete batch does not clear an earlier
           gap. */
        record->counterMissing = record->counterMissing || missing;
        if (counterCount > 0) {
            if (record->counterCount + counterCount > record->counterCapacity) {
                /* Starts at 4096 entries and doubles until the batch fits: 4090 stored and 10 new
                   need 4100, so the capacity becomes 8192. */
                size_t capacity = record->counterCapacity ? record->counterCapacity : 4096;
                while (capacity < record->counterCount + counterCount) capacity *= 2;
                long long* grown = realloc(record->lslCounters, capacity * sizeof *grown);
                /* When realloc fails the old array stays valid and the capacity unchanged. The
                   test below then drops the batch and sets counterMissing, so the gap cannot pass
                   unseen. */
                if (grown) {
                    record->lslCounters = grown;
                    record->counterCapacity = capacity;
                }
            }
            if (record->counterCount + counterCount <= record->counterCapacity) {
                memcpy(record->lslCounters + record->counterCount, counters, counterCount * sizeof *counters);
                record->counterCount += counterCount;
            } else {
                record->counterMissing = true;
            }
        }
    }
    pthread_mutex_unlock(&recordMutex);
    /* Freed after the copy into the record; null for the two-byte families and for empty or
       malformed batches, which free accepts. */
    free(counters);
}

void on_device_status_update(const char* device_id, const char* status_json) {
    const int index = deviceIndex(device_id);
    Span object = {status_json, status_json ? strlen(status_json) : 0};
    char content[512] = "";
    /* The text has to be one object that ends exactly at the final NUL and has a string "content"
       shorter than 512 bytes; anything else counts as malformed. */
    const bool wellFormed = status_json && status_json[0] == '{' &&
                            skipValue(status_json) == status_json + object.length &&
                            stringMember(object, "content", content, sizeof content);
    char* copy = wellFormed ? strdup(content) : NULL;
    pthread_mutex_lock(&recordMutex);
    if (index < 0) {
        ++callbacksForUnknownDevices;
    } else if (!wellFormed) {
        ++records[index].malformedStatus;
    } else if (copy && records[index].statusCount < kKeptTexts) {
        records[index].statusTexts[records[index].statusCount++] = copy;
        /* The record owns the text now. With the pointer cleared, the free below does nothing; a
           text for which there was no room is still released there. */
        copy = NULL;
    }
    pthread_mutex_unlock(&recordMutex);
    free(copy);
}

void on_notification(const char* notification_json) {
    char* copy = notification_json ? strdup(notification_json) : NULL;
    pthread_mutex_lock(&recordMutex);
    /* Notifications past the first 256 are dropped, so the searches below see just those kept. */
    if (copy && notificationCount < kKeptTexts) {
        notificationTexts[notificationCount++] = copy;
        copy = NULL;
    }
    pthread_mutex_unlock(&recordMutex);
    free(copy);
}

void on_battery_level_update(const char* device_id, float battery_level) {
    const int index = deviceIndex(device_id);
    pthread_mutex_lock(&recordMutex);
    if (index < 0) {
        ++callbacksForUnknownDevices;
    } else {
        records[index].lastBattery = battery_level;
        ++records[index].batteryUpdates;
    }
    pthread_mutex_unlock(&recordMutex);
}

void on_firmware_version_update(const char* device_id, const char* firmware_version) {
    const int index = deviceIndex(device_id);
    pthread_mutex_lock(&recordMutex);
    if (index < 0) {
        ++callbacksForUnknownDevices;
    } else {
        ++records[index].firmwareUpdates;
        /* Copied because the pointer belongs to the caller; an overlong text is cut to fit. A null
           version is kept as "(null)" so that the failure message can show it. */
        snprintf(records[index].firmware, sizeof records[index].firmware, "%s",
                 firmware_version ? firmware_version : "(null)");
    }
    pthread_mutex_unlock(&recordMutex);
}

void on_signal_quality_update(const char* device_id, const char* quality_json) {
    const int index = deviceIndex(device_id);
    /* A rating may be an object or an array and has to end where the text ends. For a text cut
       short skipValue gives null, which does not equal the end. */
    const bool wellFormed = quality_json && (quality_json[0] == '{' || quality_json[0] == '[') &&
                            skipValue(quality_json) == quality_json + strlen(quality_json);
    pthread_mutex_lock(&recordMutex);
    if (index < 0) {
        ++callbacksForUnknownDevices;
    } else if (!wellFormed) {
        ++records[index].malformedQuality;
    } else {
        ++records[index].qualityUpdates;
    }
    pthread_mutex_unlock(&recordMutex);
}

static long pagePackets(int index) {
    pthread_mutex_lock(&recordMutex);
    const long packets = records[index].packets;
    pthread_mutex_unlock(&recordMutex);
    return packets;
}

/* The newest lslCumulativeCounter the page got from the main model, or -1. */
static long long newestPageCounter(void) {
    pthread_mutex_lock(&recordMutex);
    const DeviceRecord* record = &records[kMain];
    /* The last counter in arrival order. An empty record gives -1, which is below any recorded
       counter, so checkPageCounters goes on waiting. */
    const long long newest = record->counterCount ? record->lslCounters[record->counterCount - 1] : -1;
    pthread_mutex_unlock(&recordMutex);
    return newest;
}

static bool statusTextSeen(int index, const char* content) {
    bool seen = false;
    pthread_mutex_lock(&recordMutex);
    for (int i = 0; i < records[index].statusCount && !seen; ++i)
        seen = strcmp(records[index].statusTexts[i], content) == 0;
    pthread_mutex_unlock(&recordMutex);
    return seen;
}

/* How many notifications carry the message. */
static int notificationsWith(const char* message) {
    char pattern[256];
    /* Searched for in the raw JSON, so the message must be given as it appears there: without
       characters that JSON escapes, and with no blank after the colon. */
    snprintf(pattern, sizeof pattern, "\"message\":\"%s\"", message);
    int count = 0;
    pthread_mutex_lock(&recordMutex);
    /* Adds one for each notification that contains the pattern, however often it occurs in it. */
    for (int i = 0; i < notificationCount; ++i) count += strstr(notificationTexts[i], pattern) != NULL;
    pthread_mutex_unlock(&recordMutex);
    return count;
}

static void failOnErrorNotification(const char* step) {
    pthread_mutex_lock(&recordMutex);
    for (int i = 0; i < notificationCount; ++i) {
        if (strstr(notificationTexts[i], "\"type\":\"error\"")) {
            /* The text is copied so that the lock can be released before fail formats and prints
               it. */
            char copy[512];
            snprintf(copy, sizeof copy, "%s", notificationTexts[i]);
            pthread_mutex_unlock(&recordMutex);
            fail("%s: the SDK notified an error: %s", step, copy);
        }
    }
    pthread_mutex_unlock(&recordMutex);
}

/* ---------------------------------------------------------------- files ------------------ */

static void makeFolder(char* out, size_t size, const char* name) {
    snprintf(out, size, "%s/%s", tempRoot, name);
    /* mkdir fails for an existing folder too, so success means the folder is new and empty. */
    CHECK(mkdir(out, 0700) == 0, "cannot make %s: %s", out, strerror(errno));
}

static void writeFile(const char* path, const char* text) {
    FILE* file = fopen(path, "w");
    /* fclose belongs to the condition because buffered text may reach the disk only then, and a
       full disk would show up there. */
    CHECK(file && fputs(text, file) >= 0 && fclose(file) == 0, "cannot write %s", path);
}

/* The whole file in a malloc'd NUL-terminated text, or null. */
static char* readFile(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) return NULL;
    size_t size = 0, capacity = 65536;
    char* text = malloc(capacity);
    size_t got;
    /* One byte is always left for the final NUL: the first buffer of 65536 takes at most 65535
       bytes of text and then doubles. */
    while (text && (got = fread(text + size, 1, capacity - size - 1, file)) > 0) {
        size += got;
        if (capacity - size - 1 == 0) {
            char* grown = realloc(text, capacity * 2);
            if (!grown) {
                free(text);
                text = NULL;
                break;
            }
            text = grown;
            capacity *= 2;
        }
    }
    fclose(file);
    if (text) text[size] = '\0';
    return text;
}

/* The path of the one recording in folder, named after the session ("c program") with its blank
 * replaced and a random 16-digit hex part; fails when there is not exactly one such file. */
static void onlyRecordingIn(const char* folder, char* out, size_t size) {
    DIR* directory = opendir(folder);
    CHECK(directory, "the recording folder %s was not made: %s", folder, strerror(errno));
    int files = 0;
    char name[256] = "";
    struct dirent* entry;
    while ((entry = readdir(directory)) != NULL) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        /* Only the first name is kept but every entry is counted, so the check below can say how
           many there were. */
        if (files++ == 0) snprintf(name, sizeof name, "%s", entry->d_name);
    }
    closedir(directory);
    CHECK(files == 1, "%s holds %d files, expected one recording", folder, files);
    static const char prefix[] = "c_program_";
    const size_t prefixLength = sizeof prefix - 1;
    /* The name must have 10 + 16 + 4 = 30 characters, as in c_program_0123456789abcdef.csv. The
       length is tested first so that the later offsets lie within the name. */
    bool named = strlen(name) == prefixLength + 16 + 4 && strncmp(name, prefix, prefixLength) == 0 &&
                 strcmp(name + prefixLength + 16, ".csv") == 0;
    for (size_t i = prefixLength; named && i < prefixLength + 16; ++i)
        named = strchr("0123456789abcdef", name[i]) != NULL;
    CHECK(named, "the recording in %s is named \"%s\"", folder, name);
    snprintf(out, size, "%s/%s", folder, name);
}

static int removeEntry(const char* path, const struct stat* status, int type, struct FTW* position) {
    (void)status;
    (void)type;
    (void)position;
    return remove(path);
}

/* FTW_DEPTH visits the contents before their folder, so remove finds each folder empty. FTW_PHYS
   removes a symbolic link itself and does not follow it. */
static void removeTree(const char* path) { nftw(path, removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

/* ---------------------------------------------------------------- the simulator ---------- */

static int simOutput = -1;

/* Starts ostrelle-headset-sim and waits until it has printed its folder and its three headsets. */
static void startSimulator(const char* configPath, const char* socketFolder) {
    int pipeFds[2];
    CHECK(pipe(pipeFds) == 0, "pipe: %s", strerror(errno));
    /* With close-on-exec set, neither pipe end stays open in the simulator under its own number.
       The duplicate on standard output does stay, because dup2 does not copy the flag. */
    fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
    fcntl(pipeFds[1], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    char* argv[] = {(char*)OSTRELLE_HEADSET_SIM_PATH,
                    (char*)"--config",
                    (char*)configPath,
                    (char*)"--socket-dir",
                    (char*)socketFolder,
                    NULL};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    /* The parent's write end has to be closed, or read would not see the end of the output when
       the simulator dies early. */
    close(pipeFds[1]);
    /* posix_spawn returns its error number and need not set errno, hence strerror(spawned). */
    CHECK(spawned == 0, "cannot start %s: %s", argv[0], strerror(spawned));
    /* Stored before the waiting below, so a failure there can still end the child. */
    simPid = pid;
    simOutput = pipeFds[0];

    char output[4096] = "";
    size_t length = 0;
    int lines = 0;
    const double deadline = nowSeconds() + kStepWait;
    /* Four lines are awaited: the folder and one for each of the three headsets. */
    while (lines < 1 + kDeviceCount) {
        const double left = deadline - nowSeconds();
        CHECK(left > 0, "the simulator printed no headset list within %.0f s (got \"%s\")", kStepWait, output);
        struct pollfd readable = {simOutput, POLLIN, 0};
        /* The added millisecond rounds up, so the last fraction of the wait is not spent in polls
           of zero length. A time-out or an interrupted poll goes back to the deadline check. */
        if (poll(&readable, 1, (int)(left * 1000) + 1) <= 0) continue;
        const ssize_t got = read(simOutput, output + length, sizeof output - 1 - length);
        CHECK(got > 0, "the simulator ended before it listed its headsets (got \"%s\")", output);
        length += (size_t)got;
        output[length] = '\0';
        /* All the text so far is counted again, because one read may end in the middle of a line
           or bring several. */
        lines = 0;
        for (const char* at = output; (at = strchr(at, '\n')) != NULL; ++at) ++lines;
    }
    char expected[512];
    snprintf(expected, sizeof expected, "OSTRELLE_SIM_DIR=%s\n", socketFolder);
    CHECK(strncmp(output, expected, strlen(expected)) == 0, "the simulator serves elsewhere: \"%s\"", output);
    for (int i = 0; i < kDeviceCount; ++i) {
        CHECK(strstr(output, kDevices[i].id), "the simulator does not list %s: \"%s\"", kDevices[i].id, output);
    }
}

/* Stops the simulator as a user would (SIGTERM) and requires a clean exit. */
static void stopSimulator(void) {
    /* Kept in a local variable because simPid is cleared before the final check needs the pid. */
    const pid_t pid = simPid;
    CHECK(kill(pid, SIGTERM) == 0, "cannot signal the simulator: %s", strerror(errno));
    int status = 0;
    const double deadline = nowSeconds() + kStepWait;
    pid_t ended;
    /* Waits without blocking so that a simulator that ignores SIGTERM runs into the deadline and
       not into the watchdog. */
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
        CHECK(nowSeconds() < deadline, "the simulator did not end within %.0f s of SIGTERM", kStepWait);
        sleepMilliseconds(20);
    }
    /* The child is reaped and its pid may be given to another process, so fail and the signal
       handler must not signal it any more. */
    simPid = -1;
    close(simOutput);
    CHECK(ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0, "the simulator ended badly (status %d)",
          status);
}

/* Filled by makeFolder in main before the first request; simRequest builds the control socket's
   path from it. */
static char socketFolder[300];

/* One control request; the answer text in answer. */
static void simRequest(const char* request, char* answer, size_t size) {
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const int pathLength = snprintf(address.sun_path, sizeof address.sun_path, "%s/control.sock", socketFolder);
    /* sun_path is a short fixed array, 108 bytes on Linux, so a long TMPDIR ends here with a clear
       message instead of a cut path. */
    CHECK(pathLength > 0 && (size_t)pathLength < sizeof address.sun_path, "socket folder path too long: %s",
          socketFolder);
    /* A SOCK_SEQPACKET socket keeps message borders: one send is one request and one recv takes
       one whole answer. Each request makes a connection of its own. */
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    CHECK(fd >= 0, "socket: %s", strerror(errno));
    CHECK(connect(fd, (const struct sockaddr*)&address, sizeof address) == 0,
          "cannot reach the simulator's control socket: %s", strerror(errno));
    CHECK(send(fd, request, strlen(request), MSG_NOSIGNAL) == (ssize_t)strlen(request), "cannot send %s", request);
    struct pollfd readable = {fd, POLLIN, 0};
    CHECK(poll(&readable, 1, 5000) > 0, "the simulator did not answer %s", request);
    /* With MSG_TRUNC recv returns the message's full length even when the buffer was smaller, so
       the size check below notices a cut answer. One byte is kept back for the NUL. */
    const ssize_t got = recv(fd, answer, size - 1, MSG_TRUNC);
    close(fd);
    CHECK(got > 0 && (size_t)got < size, "no usable answer to %s", request);
    answer[got] = '\0';
    CHECK(!strstr(answer, "\"error\""), "the simulator refused %s: %s", request, answer);
}

typedef struct {
    long long framed, data, gatt, frames;
} SimChannels;

static SimChannels simChannels(int index) {
    char request[128], answer[1024];
    snprintf(request, sizeof request, "{\"op\":\"channels\",\"address\":\"%s\"}", kDevices[index].id);
    simRequest(request, answer, sizeof answer);
    const Span whole = {answer, strlen(answer)};
    SimChannels channels;
    /* All four numbers have to be present, so channels is completely filled whenever this check
       passes. */
    CHECK(integerMember(whole, "framed", &channels.framed) && integerMember(whole, "data", &channels.data) &&
              integerMember(whole, "gatt", &channels.gatt) && integerMember(whole, "frames", &channels.frames),
          "unexpected channels answer: %s", answer);
    return channels;
}

/* The number of commands the headset received. */
static int simCommandCount(int index) {
    /* 256 KiB for the whole command log, static to keep it off the stack. The function is called
       from the main thread alone, so the shared buffer does no harm. */
    static char answer[1 << 18];
    char request[128];
    snprintf(request, sizeof request, "{\"op\":\"log\",\"address\":\"%s\"}", kDevices[index].id);
    simRequest(request, answer, sizeof answer);
    int count = 0;
    /* Counts the "bytes" members in the log answer, taken as one for each command. */
    for (const char* at = answer; (at = strstr(at, "\"bytes\":")) != NULL; ++at) ++count;
    return count;
}

/* ---------------------------------------------------------------- the device list -------- */

typedef struct {
    char status[32];
    char protocol[64];
    char osStatus[32];
    char name[64];
} DeviceEntry;

/* The device's entry of the device list; fails when the list text is not what the header says. */
static DeviceEntry deviceEntry(DeviceApiHandle api, int index) {
    char* text = NULL;
    int32_t length = -1;
    CHECK(device_api_get_devices(api, &text, &length) && text, "device_api_get_devices failed");
    /* The length leaves out the final NUL: a list of 300 characters has to report 300, not 301. */
    CHECK(length >= 0 && (size_t)length == strlen(text), "device list length %d for a text of %zu bytes", (int)length,
          strlen(text));
    Span objects[kDeviceCount + 8];
    const int count = arrayObjects(text, objects, kDeviceCount + 8);
    CHECK(count == kDeviceCount, "the device list is not an array of %d objects: %s", kDeviceCount, text);
    DeviceEntry entry;
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        char id[32];
        /* An entry without an id is passed over here; if it was the wanted one, the check after
           the loop reports it. */
        if (!stringMember(objects[i], "id", id, sizeof id) || strcmp(id, kDevices[index].id) != 0) continue;
        found = stringMember(objects[i], "status", entry.status, sizeof entry.status) &&
                stringMember(objects[i], "protocol", entry.protocol, sizeof entry.protocol) &&
                stringMember(objects[i], "os_status", entry.osStatus, sizeof entry.osStatus) &&
                stringMember(objects[i], "name", entry.name, sizeof entry.name);
        CHECK(found, "incomplete device entry for %s in %s", kDevices[index].id, text);
    }
    CHECK(found, "the device list lacks %s: %s", kDevices[index].id, text);
    /* The spans point into text, so it is freed only after the members have been copied into
       entry. */
    free(text);
    return entry;
}

/* Looks once and does not wait, so it also requires that the new status is visible as soon as the
   SDK call before it has returned. */
static void expectStatus(DeviceApiHandle api, int index, const char* wanted, const char* step) {
    const DeviceEntry entry = deviceEntry(api, index);
    CHECK(strcmp(entry.status, wanted) == 0, "%s: %s shows \"%s\", expected \"%s\"", step, kDevices[index].id,
          entry.status, wanted);
}

/* Polls the device list until the device shows wanted; "failed" ends the wait at once. */
static void waitForStatus(DeviceApiHandle api, int index, const char* wanted, double limit) {
    /* The limit starts again with each call, so three devices may take up to three times as long;
       the watchdog bounds the sum. */
    const double deadline = nowSeconds() + limit;
    DeviceEntry entry;
    for (;;) {
        entry = deviceEntry(api, index);
        if (strcmp(entry.status, wanted) == 0) return;
        CHECK(strcmp(entry.status, "failed") != 0, "%s (%s) failed while waiting for \"%s\"", kDevices[index].id,
              kDevices[index].protocol, wanted);
        CHECK(nowSeconds() < deadline, "%s (%s) still shows \"%s\" after %.0f s, expected \"%s\"", kDevices[index].id,
              kDevices[index].protocol, entry.status, limit, wanted);
        sleepMilliseconds(20);
    }
}

/* ---------------------------------------------------------------- CSV -------------------- */

enum { kMaxColumns = 64 };

/* Splits line (changed in place) at commas; the number of fields. */
static int splitFields(char* line, char** fields) {
    int count = 0;
    fields[count++] = line;
    for (char* at = line; *at; ++at) {
        if (*at == ',') {
            *at = '\0';
            /* A line with more than 64 fields gives -1, which fails the callers' column checks.
               Quotes have no special meaning, and a comma at the end adds an empty last field. */
            if (count == kMaxColumns) return -1;
            fields[count++] = at + 1;
        }
    }
    return count;
}

/* Cuts text at line feeds; the lines in a malloc'd array. The file must end with a line feed:
 * a row without one was cut short. */
static char** splitLines(char* text, const char* path, int* lineCount) {
    const size_t length = strlen(text);
    CHECK(length > 0 && text[length - 1] == '\n', "%s does not end with a complete row", path);
    int count = 0;
    /* The last byte is a line feed, so their number is the number of lines, and each strchr in the
       loop below finds one. */
    for (const char* at = text; *at; ++at) count += *at == '\n';
    char** lines = malloc((size_t)count * sizeof *lines);
    CHECK(lines, "out of memory");
    char* start = text;
    for (int i = 0; i < count; ++i) {
        char* end = strchr(start, '\n');
        *end = '\0';
        /* The entries point into text, so the caller frees the array and the text separately and
           keeps the text while it uses the lines. */
        lines[i] = start;
        start = end + 1;
    }
    *lineCount = count;
    return lines;
}

static bool parseInteger(const char* text, long long* out) {
    char* end = NULL;
    errno = 0;
    *out = strtoll(text, &end, 10);
    /* Nothing may follow the digits, unlike in integerMember, because a CSV field has been cut at
       its comma already. */
    return errno == 0 && end != text && *end == '\0';
}

static bool parseFloat(const char* text, float* out) {
    char* end = NULL;
    *out = strtof(text, &end);
    return end != text && *end == '\0';
}

/* "HH:MM:SS.mmm" in milliseconds. */
static bool parseElapsed(const char* text, long long* milliseconds) {
    long long hours, minutes, seconds, millis;
    int used = 0;
    /* %n stores how many characters were read and does not add to the count of 4; the test on
       text[used] then refuses trailing characters. "00:00:01.234" gives 1 * 1000 + 234 = 1234. */
    if (sscanf(text, "%lld:%2lld:%2lld.%3lld%n", &hours, &minutes, &seconds, &millis, &used) != 4 ||
        text[used] != '\0') {
        return false;
    }
    *milliseconds = ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
    return true;
}

/* One row of the main model's recording. values: Ref, DRL, Ch1..Ch12. */
typedef struct {
    long long csvCounter;
    long long lslCounter;
    long long hwCounter;
    /* Milliseconds since the recording began, whatever the name suggests: checkMainRecording
       requires twice the row's counter. */
    long long epochMs;
    float values[14];
} MainRow;

/* Filled by checkMainRecording and read by checkLslSamples, checkPageCounters and main, so that
   check has to come first. main frees it at the end. */
static MainRow* mainRows;
static int mainRowCount;

/* The main model's recording: exact header, then one row per frame with the per-recording counter
 * counting 0, 1, 2, ... (none lost, none twice), the attachment counter and the headset's wrapping
 * counter moving with it, and the elapsed time at two milliseconds a frame. */
static void checkMainRecording(const char* path) {
    char* text = readFile(path);
    CHECK(text, "cannot read %s", path);
    int lineCount = 0;
    char** lines = splitLines(text, path, &lineCount);
    CHECK(lineCount >= 1 && strcmp(lines[0], kMainHeader) == 0, "main model header:\n  got      %s\n  expected %s",
          lineCount ? lines[0] : "(empty file)", kMainHeader);
    /* about 1000 rows at 500 Hz; a loaded machine may pace the headset slowly, so ask for far fewer */
    CHECK(lineCount - 1 >= 200, "%s holds only %d rows after about 2 s at 500 Hz", path, lineCount - 1);

    mainRowCount = lineCount - 1;
    mainRows = calloc((size_t)mainRowCount, sizeof *mainRows);
    CHECK(mainRows, "out of memory");
    for (int i = 0; i < mainRowCount; ++i) {
        char* fields[kMaxColumns];
        const int columns = splitFields(lines[i + 1], fields);
        CHECK(columns == kMainColumns, "row %d of %s has %d columns, expected %d", i + 1, path, columns, kMainColumns);
        MainRow* row = &mainRows[i];
        CHECK(parseInteger(fields[2], &row->csvCounter) && parseInteger(fields[3], &row->lslCounter) &&
                  parseInteger(fields[4], &row->hwCounter) && parseElapsed(fields[1], &row->epochMs),
              "row %d of %s: unreadable counters or time", i + 1, path);
        /* Fields 5 to 18 are Ref, DRL and Ch1 to Ch12, in the order of MainRow's values; field 19
           is the flag. */
        for (int v = 0; v < 14; ++v) {
            CHECK(parseFloat(fields[5 + v], &row->values[v]), "row %d of %s: column %d is no number: \"%s\"", i + 1,
                  path, 6 + v, fields[5 + v]);
        }
        /* Nothing is dropped by the simulator here: a made-up row means the SDK lost a frame. */
        CHECK(strcmp(fields[19], "no") == 0, "row %d of %s is marked Interpolated \"%s\": a frame was lost on the way",
              i + 1, path, fields[19]);

        /* The recording's own counter has to equal the row index. The nested choice only words the
           failure, by comparing with the row before: the same value is a duplicate, a jump of more
           than one is a loss. */
        CHECK(row->csvCounter == i, "row %d of %s: CSVCumulativeCounter %lld, expected %d (%s)", i + 1, path,
              row->csvCounter, i,
              i > 0 && row->csvCounter == mainRows[i - 1].csvCounter      ? "a duplicate"
              : i > 0 && row->csvCounter > mainRows[i - 1].csvCounter + 1 ? "rows lost"
                                                                          : "out of order");
        /* This counter runs from attaching on, so its first value in the recording is not fixed;
           only its distance from the first row is. */
        CHECK(row->lslCounter == mainRows[0].lslCounter + i, "row %d of %s: LSLCumulativeCounter %lld, expected %lld",
              i + 1, path, row->lslCounter, mainRows[0].lslCounter + i);
        /* The headset's counter is one byte wide and wraps: if the first row has 250, row 5 has
           255 and row 6 has 0. */
        CHECK(row->hwCounter >= 0 && row->hwCounter <= 255 && row->hwCounter == (mainRows[0].hwCounter + i) % 256,
              "row %d of %s: HWCounter %lld does not follow the first row's %lld", i + 1, path, row->hwCounter,
              mainRows[0].hwCounter);
        /* At 500 Hz frames are 2 ms apart, so row 250 has to show 00:00:00.500. */
        CHECK(row->epochMs == 2 * row->csvCounter, "row %d of %s: EpochTimestamp %s for frame %lld of the recording",
              i + 1, path, fields[1], row->csvCounter);
    }
    free(lines);
    free(text);
}

/* qsort passes pointers to the array's elements, which are themselves char*, hence the extra level
   before strcmp. */
static int compareText(const void* a, const void* b) { return strcmp(*(char* const*)a, *(char* const*)b); }

/* A two-byte family's recording: its header, every row complete with an Interpolated flag, none
 * written twice, in time order. */
static void checkTwoByteRecording(int index, const char* path) {
    char* text = readFile(path);
    CHECK(text, "cannot read %s", path);
    int lineCount = 0;
    char** lines = splitLines(text, path, &lineCount);
    CHECK(lineCount >= 1, "%s is empty", path);
    const char* header = lines[0];
    const size_t headerLength = strlen(header);
    /* 19 is the length of "BluetoothTimestamp," and 13 that of ",Interpolated". The columns
       between them are left open. */
    CHECK(strncmp(header, "BluetoothTimestamp,", 19) == 0 && headerLength > 13 &&
              strcmp(header + headerLength - 13, ",Interpolated") == 0,
          "%s header: %s", kDevices[index].protocol, header);
    /* The expected column count is taken from the header, one more than its commas, and each row
       has to match it. */
    int headerColumns = 1;
    for (const char* at = header; *at; ++at) headerColumns += *at == ',';
    /* about 250 rows at 125 Hz */
    CHECK(lineCount - 1 >= 50, "%s holds only %d rows after about 2 s at 125 Hz", path, lineCount - 1);

    char** sorted = malloc((size_t)(lineCount - 1) * sizeof *sorted);
    CHECK(sorted, "out of memory");
    for (int i = 1; i < lineCount; ++i) sorted[i - 1] = lines[i];
    /* Sorting the pointers brings equal rows next to each other, so comparing neighbours finds any
       duplicate. It has to happen before splitFields cuts the lines, or only the first fields
       would be compared. */
    qsort(sorted, (size_t)(lineCount - 1), sizeof *sorted, compareText);
    for (int i = 1; i < lineCount - 1; ++i) {
        CHECK(strcmp(sorted[i - 1], sorted[i]) != 0, "%s: a row was written twice: %s", path, sorted[i]);
    }
    free(sorted);

    char previousTime[64] = "";
    for (int i = 1; i < lineCount; ++i) {
        char* fields[kMaxColumns];
        const int columns = splitFields(lines[i], fields);
        CHECK(columns == headerColumns, "row %d of %s has %d columns, expected %d", i, path, columns, headerColumns);
        CHECK(strcmp(fields[columns - 1], "no") == 0 || strcmp(fields[columns - 1], "yes") == 0,
              "row %d of %s: Interpolated is \"%s\"", i, path, fields[columns - 1]);
        /* Comparing as text follows time only while the timestamps have a fixed width with the
           largest unit first. Equal times are allowed, and the empty start value sorts before any
           time. */
        CHECK(strcmp(previousTime, fields[0]) <= 0, "row %d of %s goes back in time: %s after %s", i, path, fields[0],
              previousTime);
        snprintf(previousTime, sizeof previousTime, "%s", fields[0]);
    }
    free(lines);
    free(text);
}

/* ---------------------------------------------------------------- LSL -------------------- */

/* CSV values are written with six significant digits; LSL carries the float itself. */
static bool closeEnough(float written, float sent) { return fabsf(written - sent) <= 1e-5f * fabsf(sent) + 1e-30f; }

/* Reads the main model's LSL feed (opened before the recording started) up to the recording's
 * last row: every sample carries 16 channels, the attachment counter counts on by one, and each
 * sample of the recording carries the values of its CSV row. */
static void checkLslSamples(LslReader* reader) {
    CHECK(lsl_reader_channel_count(reader) == kMainLslChannels, "the LSL stream announces %d channels, expected %d",
          (int)lsl_reader_channel_count(reader), kMainLslChannels);
    /* The last row's attachment counter marks where the reading may stop; samples from after the
       recording are not needed. */
    const long long lastRecorded = mainRows[mainRowCount - 1].lslCounter;
    long samples = 0, matched = 0;
    long long previous = -1;
    float values[kMainLslChannels];
    const double deadline = nowSeconds() + 60.0;
    for (;;) {
        CHECK(nowSeconds() < deadline, "LSL: the recording's samples did not all arrive within 60 s (%ld read)",
              samples);
        /* Each sample may take 5 s, while the deadline above bounds the whole loop, so a stream
           that trickles on without reaching the last row still ends. */
        CHECK(lsl_reader_next(reader, values, NULL, 5.0),
              "LSL: no sample within 5 s after %ld samples (last counter %lld)", samples, previous);
        ++samples;
        /* Positions 0 to 11 are the channels, 12 Ref, 13 DRL, 14 the attachment counter and 15 the
           recording counter. A float holds whole numbers exactly up to 16,777,216, far more than
           this run reaches. */
        const long long lslCounter = (long long)values[14];
        /* The first sample may carry any counter, because the reader joins a running stream; from
           then on each has to be one higher. */
        CHECK(previous < 0 || lslCounter == previous + 1, "LSL: sample counter %lld after %lld (lost or out of order)",
              lslCounter, previous);
        previous = lslCounter;
        /* The rows' counters are consecutive, so a subtraction finds the row: with 700 in the
           first row, sample 712 belongs to row 12. Samples from before the recording give a
           negative index and are passed over. */
        const long long rowIndex = lslCounter - mainRows[0].lslCounter;
        if (rowIndex >= 0 && rowIndex < mainRowCount) {
            const MainRow* row = &mainRows[rowIndex];
            CHECK((long long)values[15] == row->csvCounter,
                  "LSL: sample %lld carries recording counter %lld, its row %lld", lslCounter, (long long)values[15],
                  row->csvCounter);
            /* LSL order: Ch1..Ch12, Ref, DRL; CSV order: Ref, DRL, Ch1..Ch12 */
            for (int c = 0; c < 12; ++c) {
                /* values starts with Ch1 while the row starts with Ref and DRL, hence the shift by
                   two. */
                CHECK(closeEnough(row->values[2 + c], values[c]), "LSL: sample %lld Ch%d is %g, the CSV row says %g",
                      lslCounter, c + 1, (double)values[c], (double)row->values[2 + c]);
            }
            CHECK(closeEnough(row->values[0], values[12]) && closeEnough(row->values[1], values[13]),
                  "LSL: sample %lld Ref/DRL %g/%g, the CSV row says %g/%g", lslCounter, (double)values[12],
                  (double)values[13], (double)row->values[0], (double)row->values[1]);
            ++matched;
        }
        if (lslCounter >= lastRecorded) break;
    }
    CHECK(samples >= 100, "LSL: only %ld samples", samples);
    /* Sample counters cannot repeat, so equal numbers mean each row was met once. A reader that
       joined after the first row would fall short here. */
    CHECK(matched == mainRowCount, "LSL: %ld of %d recorded rows were streamed", matched, mainRowCount);
}

/* The page got the main model's packets in order and none was lost, through the whole recording. */
static void checkPageCounters(void) {
    const long long lastRecorded = mainRows[mainRowCount - 1].lslCounter;
    const double deadline = nowSeconds() + kStepWait;
    /* The page gets its packets in batches, so the last ones may arrive after the recording has
       stopped. */
    while (newestPageCounter() < lastRecorded) {
        CHECK(nowSeconds() < deadline,
              "the page got the main model's packets only up to %lld, the recording ends at %lld", newestPageCounter(),
              lastRecorded);
        sleepMilliseconds(20);
    }
    pthread_mutex_lock(&recordMutex);
    const DeviceRecord* record = &records[kMain];
    const bool missing = record->counterMissing;
    /* 0 stands for no break. It cannot be a real position, because the comparison starts at index
       1. */
    size_t breakAt = 0;
    for (size_t i = 1; i < record->counterCount && !breakAt; ++i) {
        if (record->lslCounters[i] != record->lslCounters[i - 1] + 1) breakAt = i;
    }
    /* The values for the messages are taken while the lock is held; the checks run after it is
       released, because callbacks go on adding counters. */
    const long long before = breakAt ? record->lslCounters[breakAt - 1] : 0;
    const long long after = breakAt ? record->lslCounters[breakAt] : 0;
    const long long first = record->counterCount ? record->lslCounters[0] : -1;
    pthread_mutex_unlock(&recordMutex);
    CHECK(!missing, "a main model page packet had no lslCumulativeCounter");
    CHECK(!breakAt, "page packets of the main model: counter %lld after %lld (lost or out of order)", after, before);
    /* Together with the gapless order and the wait above, a first packet no later than the first
       row shows that the page received the whole recording. */
    CHECK(first <= mainRows[0].lslCounter, "the page's first main model packet (%lld) came after the recording began",
          first);
}

/* What the headsets tell besides their data: the two-byte families' battery level, the main
 * model's firmware version and its signal-quality ratings (once a second while it streams). */
static void checkDeviceReports(void) {
    const double deadline = nowSeconds() + kStepWait;
    for (int i = 0; i < kDeviceCount; ++i) {
        if (i == kMain) continue;
        for (;;) {
            pthread_mutex_lock(&recordMutex);
            const long updates = records[i].batteryUpdates;
            const float level = records[i].lastBattery;
            pthread_mutex_unlock(&recordMutex);
            if (updates > 0) {
                /* An exact comparison works because 64.5 and 55 have exact float values and %g
                   writes them in full into the configuration. A level such as 64.3 could differ
                   after conversion. */
                CHECK(level == kDevices[i].battery, "%s reported battery %g, its headset has %g", kDevices[i].id,
                      (double)level, (double)kDevices[i].battery);
                break;
            }
            CHECK(nowSeconds() < deadline, "%s (%s) never reported its battery level", kDevices[i].id,
                  kDevices[i].protocol);
            sleepMilliseconds(20);
        }
    }
    pthread_mutex_lock(&recordMutex);
    char firmware[64];
    snprintf(firmware, sizeof firmware, "%s", records[kMain].firmware);
    const long qualityUpdates = records[kMain].qualityUpdates;
    pthread_mutex_unlock(&recordMutex);
    CHECK(strcmp(firmware, kMainFirmware) == 0, "the main model's firmware version came as \"%s\", its headset runs %s",
          firmware, kMainFirmware);
    CHECK(qualityUpdates > 0, "no signal-quality rating came from the main model in all the seconds it streamed");
    CHECK(notificationsWith("Attaching to device...") == kDeviceCount,
          "%d \"Attaching to device...\" notifications for %d devices", notificationsWith("Attaching to device..."),
          kDeviceCount);
}

/* ---------------------------------------------------------------- the run ---------------- */

int main(void) {
    /* Before anything could touch LSL: loopback only, whatever the caller's environment says. */
    CHECK(access(OSTRELLE_LSL_TEST_CONFIG, R_OK) == 0, "the LSL test configuration %s is missing",
          OSTRELLE_LSL_TEST_CONFIG);
    /* Has to be set before LSL is first used, since the library reads its configuration then; the
       1 overrides a value from the caller. */
    setenv("LSLAPICFG", OSTRELLE_LSL_TEST_CONFIG, 1);
    /* The 0 keeps a time zone the caller has set; UTC is only the default. */
    setenv("TZ", "UTC", 0);
    tzset();
    unsetenv("LOG_MODE");
    setenv("OSTRELLE_BLUETOOTH", "sim", 1);
    /* Installed before the alarm is set and before the simulator starts, so no stop can leave the
       simulator running. */
    signal(SIGALRM, onStopSignal);
    signal(SIGTERM, onStopSignal);
    signal(SIGINT, onStopSignal);
    alarm(kWatchdogSeconds);

    const char* tmp = getenv("TMPDIR");
    snprintf(tempRoot, sizeof tempRoot, "%s/ostrelle-c-program-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(tempRoot)) {
        /* mkdtemp failed, so there is no folder that fail could name as kept. */
        tempRoot[0] = '\0';
        fail("mkdtemp: %s", strerror(errno));
    }
    char workFolder[300], recordingFolder[300], configPath[300];
    makeFolder(workFolder, sizeof workFolder, "work");
    makeFolder(socketFolder, sizeof socketFolder, "sockets");
    makeFolder(recordingFolder, sizeof recordingFolder, "recordings");

    char config[2048];
    int used = snprintf(config, sizeof config, "{\"headsets\": [");
    for (int i = 0; i < kDeviceCount; ++i) {
        /* used grows by each piece's length, so the next piece starts where the last ended. The
           seeds are 11, 12 and 13, and the comma comes before every headset but the first. */
        used +=
            snprintf(config + used, sizeof config - (size_t)used,
                     "%s{\"family\": \"%s\", \"address\": \"%s\", \"name\": \"%s\", \"rfcomm\": true, \"ble\": false, "
                     "\"os_connected\": true, \"seed\": %d, \"battery\": %g, \"firmware\": \"%s\"}",
                     i ? ", " : "", kDevices[i].family, kDevices[i].id, kDevices[i].name, 11 + i,
                     (double)kDevices[i].battery, i == kMain ? kMainFirmware : "1.0.0");
    }
    snprintf(config + used, sizeof config - (size_t)used, "]}\n");
    snprintf(configPath, sizeof configPath, "%s/headsets.json", tempRoot);
    writeFile(configPath, config);
    startSimulator(configPath, socketFolder);
    setenv("OSTRELLE_SIM_DIR", socketFolder, 1); /* read when the SDK first needs its platform */

    /* The SDK's log and storage files go to the working directory. */
    CHECK(chdir(workFolder) == 0, "chdir %s: %s", workFolder, strerror(errno));
    CHECK(logger_api_create("1.1.3", "linux", "test") != NULL, "logger_api_create returned null");
    DeviceApiHandle api = device_api_get_instance();
    CHECK(api != NULL, "device_api_get_instance returned null");
    /* A second request has to give the same handle: there is one device API for the process. */
    CHECK(device_api_get_instance() == api, "device_api_get_instance answers another handle the second time");

    for (int i = 0; i < kDeviceCount; ++i) {
        const DeviceEntry entry = deviceEntry(api, i);
        /* The simulator's headsets are connected for the operating system from the start, but the
           SDK has not attached to them, so the two statuses differ. */
        CHECK(strcmp(entry.status, "disconnected") == 0 && strcmp(entry.osStatus, "Connected") == 0 &&
                  strcmp(entry.name, kDevices[i].name) == 0,
              "before attaching, %s shows status \"%s\", os_status \"%s\", name \"%s\"", kDevices[i].id, entry.status,
              entry.osStatus, entry.name);
    }

    /* Attach all three at once. */
    char streamName[64];
    /* The process id in the name keeps runs at the same time from reading each other's stream. */
    snprintf(streamName, sizeof streamName, "OstrelleCProgram-%ld", (long)getpid());
    for (int i = 0; i < kDeviceCount; ++i) {
        char options[256];
        if (i == kMain) {
            snprintf(options, sizeof options, "{\"protocol\":\"%s\",\"enableLsl\":true,\"lslStreamName\":\"%s\"}",
                     kDevices[i].protocol, streamName);
        } else {
            snprintf(options, sizeof options, "{\"protocol\":\"%s\"}", kDevices[i].protocol);
        }
        /* True here means only that the request was accepted. Calling for all three before waiting
           lets the attachments overlap. */
        CHECK(device_api_connect(api, kDevices[i].id, options), "device_api_connect(%s, %s) refused", kDevices[i].id,
              options);
    }
    for (int i = 0; i < kDeviceCount; ++i) {
        waitForStatus(api, i, "connected", kConnectWait);
        const DeviceEntry entry = deviceEntry(api, i);
        CHECK(strcmp(entry.protocol, kDevices[i].protocol) == 0, "%s shows protocol \"%s\", attached with \"%s\"",
              kDevices[i].id, entry.protocol, kDevices[i].protocol);
        /* Looked up once, without waiting: the status line has to have been delivered by the time
           the list shows "connected". */
        CHECK(statusTextSeen(i, "Device connected"), "%s is connected but no \"Device connected\" status line came",
              kDevices[i].id);
    }
    failOnErrorNotification("attaching");

    /* Page batches come for every device, and the headsets see their links open and their commands. */
    const double dataDeadline = nowSeconds() + kStepWait;
    /* All three devices share one deadline, so a slow first device leaves less time for the
       others. */
    for (int i = 0; i < kDeviceCount; ++i) {
        while (pagePackets(i) == 0) {
            CHECK(nowSeconds() < dataDeadline, "no page batch for %s (%s) within %.0f s of attaching", kDevices[i].id,
                  kDevices[i].protocol, kStepWait);
            sleepMilliseconds(20);
        }
        const SimChannels open = simChannels(i);
        /* The main model holds a framed and a data channel open, the two-byte families only a data
           channel. No GATT channel is expected because the configuration switches BLE off. */
        CHECK(open.data == 1 && open.framed == (i == kMain ? 1 : 0) && open.gatt == 0,
              "%s while connected: open channels framed %lld, data %lld, gatt %lld", kDevices[i].id, open.framed,
              open.data, open.gatt);
        CHECK(simCommandCount(i) > 0, "%s (%s) is connected but its headset received no command", kDevices[i].id,
              kDevices[i].protocol);
    }

    char error[256] = "";
    /* Opened before any recording starts, so that the reader has joined the stream before the
       first recorded row; checkLslSamples counts on that. */
    LslReader* reader = lsl_reader_open(streamName, 30.0, 200000, error, sizeof error);
    CHECK(reader, "LSL: %s", error);

    /* Record all three for about two seconds. */
    char folders[kDeviceCount][400];
    for (int i = 0; i < kDeviceCount; ++i) {
        /* The folder does not exist yet; the SDK has to make it, which onlyRecordingIn then finds
           out. */
        snprintf(folders[i], sizeof folders[i], "%s/%s", recordingFolder, kDevices[i].protocol);
        CHECK(device_api_start_recording(api, kDevices[i].id, folders[i], "c program"), "start_recording(%s) refused",
              kDevices[i].id);
        expectStatus(api, i, "recording", "after start_recording");
    }
    /* The devices start and stop one after another, so each recording lasts two seconds plus the
       time of the calls in between. The row minimums allow for that and for a slow machine. */
    sleepMilliseconds(2000);
    for (int i = 0; i < kDeviceCount; ++i) {
        CHECK(device_api_stop_recording(api, kDevices[i].id), "stop_recording(%s) refused", kDevices[i].id);
        expectStatus(api, i, "connected", "after stop_recording");
    }
    /* Counted directly after the stop calls, so the notifications have to be delivered by the time
       those return: three of each kind. */
    CHECK(notificationsWith("Started recording") == kDeviceCount &&
              notificationsWith("Stopped recording") == kDeviceCount,
          "recording notifications: %d started, %d stopped", notificationsWith("Started recording"),
          notificationsWith("Stopped recording"));
    failOnErrorNotification("recording");

    char path[800];
    onlyRecordingIn(folders[kMain], path, sizeof path);
    /* Has to run before the LSL and page checks, which compare against the rows it reads. */
    checkMainRecording(path);
    for (int i = 0; i < kDeviceCount; ++i) {
        if (i == kMain) continue;
        onlyRecordingIn(folders[i], path, sizeof path);
        checkTwoByteRecording(i, path);
    }
    /* The attachment counter counts decoded frames from 0: it cannot pass what the headset made. */
    const long long framesMade = simChannels(kMain).frames;
    /* A counter that starts at 0 stays below the number of frames: after 1000 frames the highest
       is 999. The frame count was read after the recording ended, so it can only be higher than at
       the last row. */
    CHECK(mainRows[mainRowCount - 1].lslCounter < framesMade,
          "the recording's last row counts packet %lld, the headset has made only %lld frames",
          mainRows[mainRowCount - 1].lslCounter, framesMade);
    checkLslSamples(reader);
    checkPageCounters();

    checkDeviceReports();

    /* Detach one after another: each goes, the others stay, and its headset sees its links closed. */
    for (int i = 0; i < kDeviceCount; ++i) {
        CHECK(device_api_disconnect(api, kDevices[i].id), "device_api_disconnect(%s) refused", kDevices[i].id);
        expectStatus(api, i, "disconnected", "after device_api_disconnect");
        for (int other = i + 1; other < kDeviceCount; ++other)
            expectStatus(api, other, "connected", "while another detaches");
        const double deadline = nowSeconds() + kStepWait;
        SimChannels open;
        /* The comma expression asks the simulator again before each test, the first included. The
           links may close a little after disconnect returns, hence the wait. */
        while (open = simChannels(i), open.framed + open.data + open.gatt != 0) {
            CHECK(nowSeconds() < deadline, "%s detached but its headset still has %lld framed and %lld data links open",
                  kDevices[i].id, open.framed, open.data);
            sleepMilliseconds(20);
        }
    }
    CHECK(notificationsWith("Device was disconnected successfully") == kDeviceCount,
          "%d disconnect notifications for %d devices", notificationsWith("Device was disconnected successfully"),
          kDeviceCount);
    failOnErrorNotification("detaching");

    /* Read at the end of the run so that it covers all callbacks up to the last detach. */
    pthread_mutex_lock(&recordMutex);
    long unknown = callbacksForUnknownDevices;
    long malformed = 0;
    for (int i = 0; i < kDeviceCount; ++i) {
        malformed += records[i].malformedBatches + records[i].malformedStatus + records[i].malformedQuality;
    }
    pthread_mutex_unlock(&recordMutex);
    CHECK(unknown == 0, "%ld callbacks named a device that does not exist", unknown);
    CHECK(malformed == 0, "%ld page batches, status lines or quality ratings were not JSON texts", malformed);

    /* The reader closes before the SDK goes, and the device API goes before the logger. The log
       file is read only after logger_api_destroy, when nothing more is being written to it. */
    lsl_reader_close(reader);
    device_api_destroy();
    logger_api_destroy();

    char logPath[400];
    snprintf(logPath, sizeof logPath, "%s/quorvane_app_api.log", workFolder);
    char* log = readFile(logPath);
    /* One known line is looked for, as a sign that the log reached the working folder; readFile
       gives null when the file is missing. */
    CHECK(log && strstr(log, "Recording status set to 'recording'"), "the SDK's log file %s is missing or incomplete",
          logPath);
    free(log);

    /* The simulator's sockets lie in the temporary folder, so it ends before the folder is
       removed. A failure anywhere earlier leaves through fail and does not get here, which keeps
       the files. */
    stopSimulator();
    free(mainRows);
    removeTree(tempRoot);
    printf(
        "device_api_c_program: %d headsets attached, recorded (%d main model rows, all streamed over LSL) and "
        "detached\n",
        kDeviceCount, mainRowCount);
    return 0;
}
