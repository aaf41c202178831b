/* The virtual transmitter: an LD_PRELOAD library that stands in for the
 * serial devices named in VIRTUALPORT_DEVICES, so that the real programs can
 * be run unchanged and what they did to the lines read back afterwards.
 *
 * An open of such a device (open, open64, openat, openat64 and their
 * _FORTIFY_SOURCE forms; matched by the canonical path of what is opened, so
 * a /dev/serial/by-id link to it counts) returns the slave of a new
 * pseudo-terminal instead: a real character device that takes the termios
 * calls as a tty would. On that descriptor this library answers
 *   TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC  the modem lines (DTR and RTS both
 *                                           raised at open, as a tty raises them)
 *   TIOCEXCL, TIOCNXCL                      exclusive use: later opens of the
 *                                           device fail with EBUSY, in any process,
 *                                           until the holder closes it or exits
 *   flock                                   on a lock file per device, so that it
 *                                           excludes across processes as on a tty
 * Everything else goes to libc untouched (dlsym RTLD_NEXT).
 *
 * The environment:
 *   VIRTUALPORT_DEVICES  device paths, separated by ':'
 *   VIRTUALPORT_STATE    a folder for what processes share (exclusivity, locks)
 *   VIRTUALPORT_RECORD   the record: one line per event, appended with a single
 *                        write() so that a killed process loses nothing:
 *     <ns> <pid> open <path> <canonical> <major:minor> fd <fd>
 *     <ns> <pid> open <path> <canonical> <major:minor> failed <ERRNO>
 *     <ns> <pid> line <canonical> DTR|RTS 0|1        one per line that changed
 *     <ns> <pid> line-failed <canonical> <ERRNO>
 *     <ns> <pid> exclusive|shared|lock|unlock <canonical> ok|<ERRNO>
 *     <ns> <pid> close <canonical> fd <fd>
 *     <ns> is CLOCK_MONOTONIC in nanoseconds.
 *   VIRTUALPORT_FAIL_LINE  "N:ERRNO": the N-th line change (TIOCMSET, TIOCMBIS,
 *                          TIOCMBIC) of this process fails with ERRNO and so
 *                          does every later call on that descriptor, as on an
 *                          adapter pulled out
 *   VIRTUALPORT_FAIL_OPEN  "FIRST:COUNT:ERRNO": opens FIRST to FIRST+COUNT-1 of
 *                          a virtual device in this process fail with ERRNO
 * ERRNO is a number or one of EIO, ENOENT, ENODEV, EBUSY, EACCES, ENXIO.
 * Counters are per process; dup() of a virtual descriptor is not followed. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "devicelist.h"

#define MAX_PORTS 16

struct virtual_fd {
    int fd; /* -1: free */
    int master;
    int lock_fd;
    int lines;
    int dead_errno;
    char device[PATH_MAX];
};

static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static struct virtual_fd table[MAX_PORTS];
static long opens, line_changes;

static int (*real_open)(const char *, int, ...);
static int (*real_openat)(int, const char *, int, ...);
static int (*real_close)(int);
static int (*real_ioctl)(int, unsigned long, ...);
static int (*real_flock)(int, int);

/* dlsym gives an object pointer; POSIX's way to make it a function pointer. */
static void resolve_once(void) {
    *(void **)&real_openat = dlsym(RTLD_NEXT, "openat");
    *(void **)&real_close = dlsym(RTLD_NEXT, "close");
    *(void **)&real_ioctl = dlsym(RTLD_NEXT, "ioctl");
    *(void **)&real_flock = dlsym(RTLD_NEXT, "flock");
    *(void **)&real_open = dlsym(RTLD_NEXT, "open");
    for (int i = 0; i < MAX_PORTS; ++i) table[i].fd = -1;
}

static void resolve(void) {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, resolve_once);
}

static const struct {
    const char *name;
    int value;
} errno_names[] = {{"EIO", EIO},     {"ENOENT", ENOENT}, {"ENODEV", ENODEV},
                   {"EBUSY", EBUSY}, {"EACCES", EACCES}, {"ENXIO", ENXIO}};

static int errno_of(const char *text) {
    for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; ++i)
        if (strcmp(text, errno_names[i].name) == 0) return errno_names[i].value;
    return atoi(text) > 0 ? atoi(text) : EIO;
}

static const char *errno_name(int code) {
    const char *name = strerrorname_np(code);
    return name ? name : "E?";
}

static void record(const char *format, ...) {
    const char *file = getenv("VIRTUALPORT_RECORD");
    if (!file) return;
    char line[PATH_MAX * 3];
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int n = snprintf(line, sizeof line, "%lld %d ",
                     (long long)now.tv_sec * 1000000000LL + now.tv_nsec, (int)getpid());
    va_list args;
    va_start(args, format);
    n += vsnprintf(line + n, sizeof line - (size_t)n - 1, format, args);
    va_end(args);
    if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
    line[n++] = '\n';
    const int saved = errno;
    const int fd = real_open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t written = write(fd, line, (size_t)n);
        (void)written;
        real_close(fd);
    }
    errno = saved;
}

/* The canonical path of `path` when it is one of the virtual devices. */
static int virtual_device(int dirfd, const char *path, char canonical[PATH_MAX]) {
    const char *list = getenv("VIRTUALPORT_DEVICES");
    if (!list || !path) return 0;
    if (path[0] != '/' && dirfd != AT_FDCWD) return 0;
    if (!realpath(path, canonical)) return 0;
    return in_device_list(list, canonical);
}

static struct virtual_fd *entry_of(int fd) {
    if (fd < 0) return NULL;
    for (int i = 0; i < MAX_PORTS; ++i)
        if (table[i].fd == fd) return &table[i];
    return NULL;
}

/* Shared state lives in files named after the device: /dev/ttyUSB0 -> dev_ttyUSB0.<what>. */
static void state_file(const char *device, const char *what, char out[PATH_MAX]) {
    const char *folder = getenv("VIRTUALPORT_STATE");
    char name[PATH_MAX / 2];
    snprintf(name, sizeof name, "%s", device[0] == '/' ? device + 1 : device);
    for (char *c = name; *c; ++c)
        if (*c == '/') *c = '_';
    snprintf(out, PATH_MAX, "%.1000s/%s.%.32s", folder ? folder : "/tmp", name, what);
}

/* The pid that holds the device exclusively, or 0. A holder that has died
 * holds nothing, as a tty is released when its last descriptor goes. */
static pid_t exclusive_holder(const char *device) {
    char file[PATH_MAX];
    state_file(device, "exclusive", file);
    FILE *in = fopen(file, "re");
    if (!in) return 0;
    int pid = 0;
    if (fscanf(in, "%d", &pid) != 1) pid = 0;
    fclose(in);
    if (pid > 0 && kill(pid, 0) < 0 && errno == ESRCH) pid = 0;
    if (pid == getpid()) {
        int held = 0;
        for (int i = 0; i < MAX_PORTS; ++i)
            if (table[i].fd >= 0 && strcmp(table[i].device, device) == 0) held = 1;
        if (!held) pid = 0;
    }
    return pid;
}

static void set_exclusive(const char *device, int on) {
    char file[PATH_MAX];
    state_file(device, "exclusive", file);
    if (!on) {
        unlink(file);
        return;
    }
    const int fd = real_open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char text[32];
    const int n = snprintf(text, sizeof text, "%d\n", (int)getpid());
    ssize_t written = write(fd, text, (size_t)n);
    (void)written;
    real_close(fd);
}

static int open_virtual(const char *path, const char *device, int flags) {
    struct stat node;
    char numbers[32] = "?";
    if (stat(device, &node) == 0)
        snprintf(numbers, sizeof numbers, "%u:%u", major(node.st_rdev), minor(node.st_rdev));

    int failure = 0;
    const char *fail_open = getenv("VIRTUALPORT_FAIL_OPEN");
    long first = 0, count = 0;
    char code[32] = "";
    ++opens;
    if (fail_open && sscanf(fail_open, "%ld:%ld:%31s", &first, &count, code) == 3 &&
        opens >= first && opens < first + count)
        failure = errno_of(code);
    if (!failure && exclusive_holder(device)) failure = EBUSY;

    struct virtual_fd *slot = NULL;
    for (int i = 0; i < MAX_PORTS && !failure; ++i)
        if (table[i].fd < 0) slot = &table[i];
    if (!failure && !slot) failure = EMFILE;

    int master = -1, fd = -1;
    if (!failure) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || unlockpt(master) < 0) failure = errno;
    }
    if (!failure) {
        /* Straight from the master, not by its /dev/pts name: that name may
         * be in another devpts instance than the one this /dev shows. */
        fd = real_ioctl(master, TIOCGPTPEER,
                        (flags & (O_ACCMODE | O_NONBLOCK | O_CLOEXEC)) | O_NOCTTY);
        if (fd < 0) failure = errno;
    }
    if (failure) {
        if (master >= 0) real_close(master);
        record("open %s %s %s failed %s", path, device, numbers, errno_name(failure));
        errno = failure;
        return -1;
    }
    slot->fd = fd;
    slot->master = master;
    slot->lock_fd = -1;
    slot->lines = TIOCM_DTR | TIOCM_RTS;
    slot->dead_errno = 0;
    snprintf(slot->device, sizeof slot->device, "%s", device);
    record("open %s %s %s fd %d", path, device, numbers, fd);
    return fd;
}

static int any_open(int dirfd, const char *path, int flags, mode_t mode, int at) {
    resolve();
    char device[PATH_MAX];
    if (virtual_device(dirfd, path, device)) {
        pthread_mutex_lock(&mutex);
        const int fd = open_virtual(path, device, flags);
        const int saved = errno;
        pthread_mutex_unlock(&mutex);
        errno = saved;
        return fd;
    }
    return at ? real_openat(dirfd, path, flags, mode) : real_open(path, flags, mode);
}

#include "openwrappers.h"

int close(int fd) {
    resolve();
    pthread_mutex_lock(&mutex);
    struct virtual_fd *e = entry_of(fd);
    if (e) {
        if (exclusive_holder(e->device) == getpid()) set_exclusive(e->device, 0);
        if (e->lock_fd >= 0) real_close(e->lock_fd);
        real_close(e->master);
        record("close %s fd %d", e->device, fd);
        e->fd = -1;
    }
    pthread_mutex_unlock(&mutex);
    return real_close(fd);
}

static void change_lines(struct virtual_fd *e, int lines) {
    static const struct {
        int bit;
        const char *name;
    } names[] = {{TIOCM_DTR, "DTR"}, {TIOCM_RTS, "RTS"}};
    lines &= TIOCM_DTR | TIOCM_RTS;
    for (int i = 0; i < 2; ++i) {
        if ((lines ^ e->lines) & names[i].bit)
            record("line %s %s %d", e->device, names[i].name, (lines & names[i].bit) ? 1 : 0);
    }
    e->lines = lines;
}

static int virtual_ioctl(struct virtual_fd *e, unsigned long request, void *arg) {
    const int is_line_change = request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (is_line_change) {
        ++line_changes;
        const char *fail_line = getenv("VIRTUALPORT_FAIL_LINE");
        long nth = 0;
        char code[32] = "";
        if (!e->dead_errno && fail_line && sscanf(fail_line, "%ld:%31s", &nth, code) == 2 &&
            line_changes == nth) {
            e->dead_errno = errno_of(code);
        }
    }
    if (e->dead_errno) {
        if (is_line_change) record("line-failed %s %s", e->device, errno_name(e->dead_errno));
        errno = e->dead_errno;
        return -1;
    }
    switch (request) {
        case TIOCMGET:
            *(int *)arg = e->lines;
            return 0;
        case TIOCMSET:
            change_lines(e, *(const int *)arg);
            return 0;
        case TIOCMBIS:
            change_lines(e, e->lines | *(const int *)arg);
            return 0;
        case TIOCMBIC:
            change_lines(e, e->lines & ~*(const int *)arg);
            return 0;
        case TIOCEXCL:
            set_exclusive(e->device, 1);
            record("exclusive %s ok", e->device);
            return 0;
        case TIOCNXCL:
            set_exclusive(e->device, 0);
            record("shared %s ok", e->device);
            return 0;
        default:
            return real_ioctl(e->fd, request, arg);
    }
}

int ioctl(int fd, unsigned long request, ...) {
    resolve();
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    pthread_mutex_lock(&mutex);
    struct virtual_fd *e = entry_of(fd);
    if (!e) {
        pthread_mutex_unlock(&mutex);
        return real_ioctl(fd, request, arg);
    }
    const int result = virtual_ioctl(e, request, arg);
    const int saved = errno;
    pthread_mutex_unlock(&mutex);
    errno = saved;
    return result;
}

int flock(int fd, int operation) {
    resolve();
    pthread_mutex_lock(&mutex);
    struct virtual_fd *e = entry_of(fd);
    if (!e) {
        pthread_mutex_unlock(&mutex);
        return real_flock(fd, operation);
    }
    int result = -1;
    if (e->dead_errno) {
        errno = e->dead_errno;
    } else {
        if (e->lock_fd < 0) {
            char file[PATH_MAX];
            state_file(e->device, "lock", file);
            e->lock_fd = real_open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        }
        result = e->lock_fd < 0 ? -1 : real_flock(e->lock_fd, operation);
    }
    const int saved = errno;
    record("%s %s %s", (operation & LOCK_UN) ? "unlock" : "lock", e->device,
           result == 0 ? "ok" : errno_name(saved));
    pthread_mutex_unlock(&mutex);
    errno = saved;
    return result;
}
