/* RFCOMM sockets against the headset simulator, for LD_PRELOAD into a program under test.
 *
 * socket(AF_BLUETOOTH, SOCK_STREAM [| SOCK_NONBLOCK | SOCK_CLOEXEC], BTPROTO_RFCOMM) gives an AF_UNIX
 * stream socket with the same flags and remembers it as an RFCOMM socket. On such a socket:
 *   setsockopt(SOL_BLUETOOTH, BT_SECURITY, {level, key size}) and SOL_RFCOMM options succeed; the security
 *     level is kept, and getsockopt(SOL_BLUETOOTH, BT_SECURITY) gives it back;
 *   connect(struct sockaddr_rc) connects to $OSTRELLE_SIM_DIR/rfcomm-<12 hex digits>-<channel>.sock, the name
 *     the simulator serves the channel under, trying a refused connect again for up to 50 ms as the simulator's
 *     own clients do (a channel just given back listens again a moment later). A non-blocking socket stays
 *     non-blocking; its connect succeeds at once (0) or fails with the AF_UNIX errno: ECONNREFUSED for a busy
 *     channel, ENOENT for one that is not served.
 * Every other call, and every call on other sockets, goes to the C library unchanged. Thread-safe.
 * close() is left alone: in a sanitized program the C library's close is the sanitizer's, which a library
 * preloaded before the sanitizer must not call while the sanitizer starts. A descriptor number that comes
 * back as another RFCOMM socket starts afresh; on any other socket only Bluetooth's own option level and
 * address family would reach the entry that is left, and nothing asks for those there. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

enum {
    kAfBluetooth = 31,
    kBtprotoRfcomm = 3,
    kSolBluetooth = 274,
    kSolRfcomm = 18,
    kBtSecurity = 4,
    kRefusedRetryNanoseconds = 50 * 1000 * 1000,
    kRetryPauseNanoseconds = 500 * 1000,
};

/* The kernel's RFCOMM address: the device address least significant byte first (bdaddr[0] is the last pair of
   the text form), then the channel. */
struct rfcomm_address {
    sa_family_t family;
    uint8_t bdaddr[6];
    uint8_t channel;
};

struct bt_security_option {
    uint8_t level;
    uint8_t key_size;
};

typedef int (*socket_fn)(int, int, int);
typedef int (*connect_fn)(int, const struct sockaddr*, socklen_t);
typedef int (*setsockopt_fn)(int, int, int, const void*, socklen_t);
typedef int (*getsockopt_fn)(int, int, int, void*, socklen_t*);
typedef int (*close_fn)(int);

static socket_fn real_socket;
static connect_fn real_connect;
static setsockopt_fn real_setsockopt;
static getsockopt_fn real_getsockopt;
static close_fn real_close; /* called, never replaced: see above */
static pthread_once_t resolved = PTHREAD_ONCE_INIT;

/* POSIX's way to turn dlsym's answer into a function pointer. */
static void resolve_next(void) {
    *(void**)&real_socket = dlsym(RTLD_NEXT, "socket");
    *(void**)&real_connect = dlsym(RTLD_NEXT, "connect");
    *(void**)&real_setsockopt = dlsym(RTLD_NEXT, "setsockopt");
    *(void**)&real_getsockopt = dlsym(RTLD_NEXT, "getsockopt");
    *(void**)&real_close = dlsym(RTLD_NEXT, "close");
}

static void resolve(void) { pthread_once(&resolved, resolve_next); }

/* The descriptors that stand for RFCOMM sockets, with their security levels. */
struct rfcomm_socket {
    int fd;
    int security;
};
static pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;
static struct rfcomm_socket* table;
static size_t table_size;
static size_t table_capacity;

static long find_locked(int fd) {
    for (size_t i = 0; i < table_size; ++i)
        if (table[i].fd == fd) return (long)i;
    return -1;
}

static int remember(int fd) {
    pthread_mutex_lock(&table_lock);
    int ok = 1;
    if (find_locked(fd) < 0) {
        if (table_size == table_capacity) {
            size_t capacity = table_capacity ? table_capacity * 2 : 16;
            struct rfcomm_socket* grown = realloc(table, capacity * sizeof *grown);
            if (grown) {
                table = grown;
                table_capacity = capacity;
            } else {
                ok = 0;
            }
        }
        if (ok) table[table_size++] = (struct rfcomm_socket){fd, 0};
    } else {
        table[find_locked(fd)].security = 0; /* the number came back as a new RFCOMM socket */
    }
    pthread_mutex_unlock(&table_lock);
    return ok;
}

/* The socket's security level, or -1 when fd is no RFCOMM socket of ours. */
static int security_of(int fd) {
    pthread_mutex_lock(&table_lock);
    long i = find_locked(fd);
    int level = i >= 0 ? table[i].security : -1;
    pthread_mutex_unlock(&table_lock);
    return level;
}

static void set_security(int fd, int level) {
    pthread_mutex_lock(&table_lock);
    long i = find_locked(fd);
    if (i >= 0) table[i].security = level;
    pthread_mutex_unlock(&table_lock);
}

static int is_rfcomm(int fd) { return security_of(fd) >= 0; }

int socket(int domain, int type, int protocol) {
    resolve();
    const int flags = type & (SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (domain != kAfBluetooth || (type & ~flags) != SOCK_STREAM || protocol != kBtprotoRfcomm)
        return real_socket(domain, type, protocol);
    int fd = real_socket(AF_UNIX, type, 0);
    if (fd >= 0 && !remember(fd)) {
        real_close(fd);
        errno = ENOMEM;
        return -1;
    }
    return fd;
}

int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
    resolve();
    if ((level == kSolBluetooth || level == kSolRfcomm) && is_rfcomm(fd)) {
        if (level == kSolBluetooth && name == kBtSecurity) {
            if (!value || length < 1) {
                errno = EINVAL;
                return -1;
            }
            set_security(fd, ((const struct bt_security_option*)value)->level);
        }
        return 0;
    }
    return real_setsockopt(fd, level, name, value, length);
}

int getsockopt(int fd, int level, int name, void* value, socklen_t* length) {
    resolve();
    const int security = security_of(fd);
    if (level == kSolBluetooth && name == kBtSecurity && security >= 0) {
        if (!value || !length || *length < sizeof(struct bt_security_option)) {
            errno = EINVAL;
            return -1;
        }
        struct bt_security_option option = {(uint8_t)security, 0};
        memcpy(value, &option, sizeof option);
        *length = sizeof option;
        return 0;
    }
    return real_getsockopt(fd, level, name, value, length);
}

static int64_t monotonic_nanoseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

/* A fresh AF_UNIX stream socket in place of fd, with fd's flags: a socket whose connect failed is not used again. */
static int renew(int fd) {
    const int status_flags = fcntl(fd, F_GETFL);
    const int descriptor_flags = fcntl(fd, F_GETFD);
    if (status_flags < 0 || descriptor_flags < 0) return -1;
    int fresh = real_socket(AF_UNIX, SOCK_STREAM | ((status_flags & O_NONBLOCK) ? SOCK_NONBLOCK : 0), 0);
    if (fresh < 0) return -1;
    const int moved = dup3(fresh, fd, (descriptor_flags & FD_CLOEXEC) ? O_CLOEXEC : 0);
    const int error = errno;
    real_close(fresh);
    errno = error;
    return moved < 0 ? -1 : 0;
}

static int connect_to_simulator(int fd, const struct rfcomm_address* address) {
    const char* folder = getenv("OSTRELLE_SIM_DIR");
    if (!folder || !*folder) {
        errno = EHOSTUNREACH;
        return -1;
    }
    struct sockaddr_un target;
    memset(&target, 0, sizeof target);
    target.sun_family = AF_UNIX;
    const int written = snprintf(target.sun_path, sizeof target.sun_path, "%s/rfcomm-%02X%02X%02X%02X%02X%02X-%d.sock",
                                 folder, address->bdaddr[5], address->bdaddr[4], address->bdaddr[3], address->bdaddr[2],
                                 address->bdaddr[1], address->bdaddr[0], address->channel);
    if (written < 0 || (size_t)written >= sizeof target.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int64_t deadline = monotonic_nanoseconds() + kRefusedRetryNanoseconds;
    for (;;) {
        int result;
        do {
            result = real_connect(fd, (const struct sockaddr*)&target, sizeof target);
        } while (result != 0 && errno == EINTR);
        if (result == 0) return 0;
        const int error = errno;
        /* A non-blocking connect to a listener whose queue is full says EAGAIN: as good as refused for now. */
        if ((error != ECONNREFUSED && error != EAGAIN) || monotonic_nanoseconds() >= deadline) {
            errno = error == EAGAIN ? ECONNREFUSED : error;
            return -1;
        }
        const struct timespec pause = {0, kRetryPauseNanoseconds};
        nanosleep(&pause, NULL);
        if (renew(fd) != 0) return -1;
    }
}

int connect(int fd, const struct sockaddr* address, socklen_t length) {
    resolve();
    if (address && length >= offsetof(struct rfcomm_address, channel) + 1 && address->sa_family == kAfBluetooth &&
        is_rfcomm(fd))
        return connect_to_simulator(fd, (const struct rfcomm_address*)address);
    return real_connect(fd, address, length);
}
