/* The virtual capture device: an LD_PRELOAD library that stands in for the
 * video capture devices named in VIRTUALCAPTURE_DEVICES, beside the virtual
 * transmitter (virtualport.c), and shows what the one receiver would show of
 * the cameras that transmitter switched on and off (virtualcapture.cpp).
 *
 * A path counts when its canonical path is one of the devices (so a
 * /dev/v4l/by-id link to one counts); the node must exist, as a harmless one
 * (the sandbox makes them 1:3), and lie under /dev: other paths are never
 * looked at closely. On such a path this library answers
 *   stat, lstat, fstatat, statx (and their 64 and __xstat forms)
 *                 a character device 81:N, V4L2's major, N from /dev/videoN
 *                 (virtualcapturenode.c)
 *   open, openat (and their 64 and _FORTIFY_SOURCE forms)
 *                 a new timerfd: a real descriptor, which close, dup and poll
 *                 take as any other, made readable by the driver
 *                 (virtualcapturedriver.c) when poll has something to say
 * and on such a descriptor
 *   fstat (and the forms above with AT_EMPTY_PATH)   the node, 81:N
 *   ioctl                    the V4L2 driver; every other request ENOTTY
 *   mmap, mmap64             a buffer's memory (a memfd), mapped for real, so
 *                            munmap needs no answering
 *   poll, ppoll (and their _FORTIFY_SOURCE forms)
 *                            POLLIN with a frame to dequeue, POLLERR when not
 *                            streaming, POLLERR|POLLHUP when unplugged
 * Everything else goes on untouched (dlsym RTLD_NEXT) to what comes next:
 * libc, or the virtual transmitter when it is preloaded after this library.
 *
 * The environment:
 *   VIRTUALCAPTURE_DEVICES     device paths, separated by ':'
 *   VIRTUALCAPTURE_OPEN_ERRNO  EACCES or EBUSY: every open fails so; for
 *                              EACCES the node belongs to a group this process
 *                              is not in (video, else nogroup)
 *   VIRTUALCAPTURE_RECORD      one line per frame dequeued, with one write():
 *     <ns> <what>     <ns> the frame's timestamp (CLOCK_MONOTONIC, to the
 *                     microsecond), <what> black, noise, A3 or mix A2 A3,
 *                     followed by " short" for a frame that came short
 *   and those of the driver and the picture: VIRTUALCAPTURE_FPS, _SIZE, _SHORT,
 *   _UNPLUG_AT_MS (virtualcapturedriver.c), _HOUSE, _LOCK_MS and
 *   VIRTUALPORT_RECORD (virtualcapture.cpp).
 * Select and epoll are not followed, nor is a descriptor's dup(): the capture
 * polls the descriptor it opened. */

#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include "virtualcapture.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include "devicelist.h"

#define MAX_HANDLES 8

/* Recursive: painting a frame reads the wire's record through open and
 * close, which come back here. */
static pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
static struct vc_handle table[MAX_HANDLES];
/* The node each descriptor was opened on, for fstat. */
static struct stat nodes[MAX_HANDLES];
/* fd + 1 of each handle in use, 0 when free: read without the lock, so that
 * the calls of every other descriptor pass at once. */
static int slot_fd[MAX_HANDLES];
static int open_count;

static int (*real_open)(const char *, int, ...);
static int (*real_openat)(int, const char *, int, ...);
static int (*real_close)(int);
static int (*real_ioctl)(int, unsigned long, ...);
static void *(*real_mmap)(void *, size_t, int, int, int, off_t);
static void *(*real_mmap64)(void *, size_t, int, int, int, off64_t);
static int (*real_poll)(struct pollfd *, nfds_t, int);
static int (*real_ppoll)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *);

/* dlsym gives an object pointer; POSIX's way to make it a function pointer. */
#define RESOLVE(name) (*(void **)&real_##name = dlsym(RTLD_NEXT, #name))
static void resolve_once(void) {
    RESOLVE(open), RESOLVE(openat), RESOLVE(close), RESOLVE(ioctl), RESOLVE(mmap);
    RESOLVE(mmap64), RESOLVE(poll), RESOLVE(ppoll);
}

static void resolve(void) {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, resolve_once);
}

int vc_real_open(const char *path, int flags, mode_t mode) {
    resolve();
    return real_open(path, flags, mode);
}
int vc_real_close(int fd) {
    resolve();
    return real_close(fd);
}
void *vc_real_mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
    resolve();
    return real_mmap(address, length, protection, flags, fd, offset);
}

int vc_refused_errno(void) {
    const char *text = getenv("VIRTUALCAPTURE_OPEN_ERRNO");
    if (!text) return 0;
    if (strcmp(text, "EACCES") == 0) return EACCES;
    if (strcmp(text, "EBUSY") == 0) return EBUSY;
    return atoi(text) > 0 ? atoi(text) : 0;
}

unsigned vc_minor_of(const char *canonical) {
    const char *name = strrchr(canonical, '/');
    unsigned minor = 0;
    return name && sscanf(name, "/video%u", &minor) == 1 ? minor : 0;
}

/* The canonical path of `path` when it is one of the virtual devices. */
int vc_virtual_device(int dirfd, const char *path, char canonical[PATH_MAX]) {
    const char *list = getenv("VIRTUALCAPTURE_DEVICES");
    if (!list || !*list || !path) return 0;
    if (path[0] != '/' && dirfd != AT_FDCWD) return 0;
    if (path[0] == '/' && strncmp(path, "/dev/", 5) != 0) return 0;
    if (!realpath(path, canonical)) return 0;
    return in_device_list(list, canonical);
}

static int is_virtual_fd(int fd) {
    if (fd < 0 || __atomic_load_n(&open_count, __ATOMIC_ACQUIRE) == 0) return 0;
    for (int i = 0; i < MAX_HANDLES; ++i)
        if (__atomic_load_n(&slot_fd[i], __ATOMIC_ACQUIRE) == fd + 1) return 1;
    return 0;
}

/* Under the lock. */
static int slot_of(int fd) {
    for (int i = 0; i < MAX_HANDLES; ++i)
        if (slot_fd[i] == fd + 1) return i;
    return -1;
}

int vc_gone_now(void) {
    pthread_mutex_lock(&mutex);
    const int gone = vc_gone(vc_now());
    pthread_mutex_unlock(&mutex);
    return gone;
}

int vc_node_of(int fd, struct stat *node, unsigned *minor) {
    if (!is_virtual_fd(fd)) return 0;
    pthread_mutex_lock(&mutex);
    const int slot = slot_of(fd);
    if (slot >= 0) {
        *node = nodes[slot];
        *minor = table[slot].minor;
    }
    pthread_mutex_unlock(&mutex);
    return slot >= 0;
}

static int open_virtual(const char *device, int flags) {
    const int64_t now = vc_now();
    pthread_mutex_lock(&mutex);
    int failure = vc_gone(now) ? ENOENT : vc_refused_errno();
    int slot = -1;
    for (int i = 0; i < MAX_HANDLES && !failure && slot < 0; ++i)
        if (slot_fd[i] == 0) slot = i;
    if (!failure && slot < 0) failure = EMFILE;
    int fd = -1;
    if (!failure && vc_real_stat(device, &nodes[slot]) != 0) failure = errno;
    if (!failure) {
        fd = timerfd_create(CLOCK_MONOTONIC, ((flags & O_CLOEXEC) ? TFD_CLOEXEC : 0) |
                                                 ((flags & O_NONBLOCK) ? TFD_NONBLOCK : 0));
        if (fd < 0) failure = errno;
    }
    if (!failure) {
        vc_note_open(now);
        vc_driver_start(&table[slot], fd, device, vc_minor_of(device), now);
        vc_driver_arm(&table[slot], now);
        __atomic_store_n(&slot_fd[slot], fd + 1, __ATOMIC_RELEASE);
        __atomic_add_fetch(&open_count, 1, __ATOMIC_ACQ_REL);
    }
    pthread_mutex_unlock(&mutex);
    if (!failure) return fd;
    errno = failure;
    return -1;
}

static int any_open(int dirfd, const char *path, int flags, mode_t mode, int at) {
    resolve();
    char device[PATH_MAX];
    if (vc_virtual_device(dirfd, path, device)) return open_virtual(device, flags);
    return at ? real_openat(dirfd, path, flags, mode) : real_open(path, flags, mode);
}

#include "openwrappers.h"

int close(int fd) {
    resolve();
    if (is_virtual_fd(fd)) {
        pthread_mutex_lock(&mutex);
        const int slot = slot_of(fd);
        if (slot >= 0) {
            vc_driver_stop(&table[slot]);
            __atomic_store_n(&slot_fd[slot], 0, __ATOMIC_RELEASE);
            __atomic_sub_fetch(&open_count, 1, __ATOMIC_ACQ_REL);
        }
        pthread_mutex_unlock(&mutex);
    }
    return real_close(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    resolve();
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    if (!is_virtual_fd(fd)) return real_ioctl(fd, request, arg);
    for (;;) {
        pthread_mutex_lock(&mutex);
        const int slot = slot_of(fd);
        if (slot < 0) {
            pthread_mutex_unlock(&mutex);
            return real_ioctl(fd, request, arg);
        }
        struct vc_handle *h = &table[slot];
        const int64_t now = vc_now();
        const int failure = vc_driver_ioctl(h, request, arg, now);
        vc_driver_arm(h, now);
        /* A blocking VIDIOC_DQBUF waits for the frame, as the kernel does. */
        const int wait =
            failure == EAGAIN && request == VIDIOC_DQBUF && !(fcntl(fd, F_GETFL) & O_NONBLOCK);
        pthread_mutex_unlock(&mutex);
        if (!wait) {
            if (!failure) return 0;
            errno = failure;
            return -1;
        }
        struct pollfd until = {fd, POLLIN, 0};
        real_poll(&until, 1, 100);
    }
}

static void *any_mmap(void *address, size_t length, int protection, int flags, int fd,
                      long long offset, int large) {
    resolve();
    if (!is_virtual_fd(fd))
        return large ? real_mmap64(address, length, protection, flags, fd, (off64_t)offset)
                     : real_mmap(address, length, protection, flags, fd, (off_t)offset);
    pthread_mutex_lock(&mutex);
    const int slot = slot_of(fd);
    void *mapped = MAP_FAILED;
    int failure = 0;
    if (slot < 0)
        failure = EBADF;
    else if (vc_dead(&table[slot], vc_now()))
        failure = ENODEV;
    else if (!(flags & MAP_SHARED))
        failure = EINVAL;
    const int memfd = failure ? -1 : vc_driver_memfd(&table[slot], offset, length);
    if (!failure && memfd < 0) failure = EINVAL;
    if (!failure) {
        mapped = real_mmap(address, length, protection, flags, memfd, 0);
        if (mapped == MAP_FAILED) failure = errno;
    }
    pthread_mutex_unlock(&mutex);
    if (failure) errno = failure;
    return mapped;
}

void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
    return any_mmap(address, length, protection, flags, fd, offset, 0);
}
void *mmap64(void *address, size_t length, int protection, int flags, int fd, off64_t offset) {
    return any_mmap(address, length, protection, flags, fd, offset, 1);
}

static int has_virtual(const struct pollfd *fds, nfds_t count) {
    if (__atomic_load_n(&open_count, __ATOMIC_ACQUIRE) == 0) return 0;
    for (nfds_t i = 0; i < count; ++i)
        if (is_virtual_fd(fds[i].fd)) return 1;
    return 0;
}

/* Each virtual descriptor's events are the driver's: the timerfd only wakes
 * the real poll when they may have changed. */
static int virtual_poll(struct pollfd *fds, nfds_t count, int64_t timeout_ns,
                        const sigset_t *mask) {
    const int64_t deadline = timeout_ns < 0 ? -1 : vc_now() + timeout_ns;
    for (;;) {
        pthread_mutex_lock(&mutex);
        int64_t now = vc_now();
        for (nfds_t i = 0; i < count; ++i) {
            const int slot = fds[i].fd >= 0 ? slot_of(fds[i].fd) : -1;
            if (slot < 0) continue;
            vc_driver_catch_up(&table[slot], now);
            vc_driver_arm(&table[slot], now);
        }
        pthread_mutex_unlock(&mutex);
        struct timespec left, *wait = NULL;
        if (deadline >= 0) {
            const int64_t ns = deadline > now ? deadline - now : 0;
            left.tv_sec = (time_t)(ns / 1000000000);
            left.tv_nsec = (long)(ns % 1000000000);
            wait = &left;
        }
        int ready = real_ppoll(fds, count, wait, mask);
        if (ready < 0) return ready;
        pthread_mutex_lock(&mutex);
        now = vc_now();
        for (nfds_t i = 0; i < count; ++i) {
            const int slot = fds[i].fd >= 0 ? slot_of(fds[i].fd) : -1;
            if (slot < 0) continue;
            vc_driver_catch_up(&table[slot], now);
            const short events =
                (short)(vc_driver_events(&table[slot], now) & (fds[i].events | POLLERR | POLLHUP));
            ready += (events != 0) - (fds[i].revents != 0);
            fds[i].revents = events;
            vc_driver_arm(&table[slot], now);
        }
        pthread_mutex_unlock(&mutex);
        if (ready > 0 || (deadline >= 0 && vc_now() >= deadline)) return ready;
    }
}

int poll(struct pollfd *fds, nfds_t count, int timeout_ms) {
    resolve();
    if (!has_virtual(fds, count)) return real_poll(fds, count, timeout_ms);
    return virtual_poll(fds, count, timeout_ms < 0 ? -1 : (int64_t)timeout_ms * 1000000, NULL);
}

int ppoll(struct pollfd *fds, nfds_t count, const struct timespec *timeout, const sigset_t *mask) {
    resolve();
    if (!has_virtual(fds, count)) return real_ppoll(fds, count, timeout, mask);
    return virtual_poll(
        fds, count, timeout ? (int64_t)timeout->tv_sec * 1000000000 + timeout->tv_nsec : -1, mask);
}

int __poll_chk(struct pollfd *fds, nfds_t count, int timeout_ms, size_t size);
int __poll_chk(struct pollfd *fds, nfds_t count, int timeout_ms, size_t size) {
    if (size / sizeof *fds < count) abort();
    return poll(fds, count, timeout_ms);
}
int __ppoll_chk(struct pollfd *fds, nfds_t count, const struct timespec *timeout,
                const sigset_t *mask, size_t size);
int __ppoll_chk(struct pollfd *fds, nfds_t count, const struct timespec *timeout,
                const sigset_t *mask, size_t size) {
    if (size / sizeof *fds < count) abort();
    return ppoll(fds, count, timeout, mask);
}
