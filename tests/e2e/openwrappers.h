/* Every libc entry point a program may open a file through, each handed to
 * the including file's any_open(dirfd, path, flags, mode, at), which must be
 * declared before this is included: one list for both preloaded devices, so
 * that neither misses a way in (the _2 forms are what _FORTIFY_SOURCE calls). */

#ifndef OPENWRAPPERS_H
#define OPENWRAPPERS_H

#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

static mode_t mode_of(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

#define OPEN_WRAPPER(name)                               \
    int name(const char *path, int flags, ...) {         \
        va_list args;                                    \
        va_start(args, flags);                           \
        const mode_t mode = mode_of(flags, args);        \
        va_end(args);                                    \
        return any_open(AT_FDCWD, path, flags, mode, 0); \
    }
#define OPENAT_WRAPPER(name)                                \
    int name(int dirfd, const char *path, int flags, ...) { \
        va_list args;                                       \
        va_start(args, flags);                              \
        const mode_t mode = mode_of(flags, args);           \
        va_end(args);                                       \
        return any_open(dirfd, path, flags, mode, 1);       \
    }

OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)
int __open_2(const char *path, int flags) { return any_open(AT_FDCWD, path, flags, 0, 0); }
int __open64_2(const char *path, int flags) { return any_open(AT_FDCWD, path, flags, 0, 0); }
int __openat_2(int dirfd, const char *path, int flags) {
    return any_open(dirfd, path, flags, 0, 1);
}
int __openat64_2(int dirfd, const char *path, int flags) {
    return any_open(dirfd, path, flags, 0, 1);
}

#endif
