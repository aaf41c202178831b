/* The virtual capture device's node, as the stat family shows it: a path
 * that is one of the devices (virtualcapture.c) is the real node there,
 * harmless, shown as a character device 81:N, V4L2's major; a descriptor
 * opened on one is that node too. A link to it stays a link to lstat. While
 * the device is unplugged the path is gone (ENOENT). With
 * VIRTUALCAPTURE_OPEN_ERRNO=EACCES the node belongs to a group this process
 * is not in (video, else nogroup), so that a refusal can name it. */

#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "virtualcapture.h"

#define VIDEO_MAJOR 81

static int (*real_stat)(const char *, struct stat *);
static int (*real_stat64)(const char *, struct stat64 *);
static int (*real_lstat)(const char *, struct stat *);
static int (*real_lstat64)(const char *, struct stat64 *);
static int (*real_fstat)(int, struct stat *);
static int (*real_fstat64)(int, struct stat64 *);
static int (*real_fstatat)(int, const char *, struct stat *, int);
static int (*real_fstatat64)(int, const char *, struct stat64 *, int);
static int (*real_statx)(int, const char *, int, unsigned, struct statx *);

/* dlsym gives an object pointer; POSIX's way to make it a function pointer. */
#define RESOLVE(name) (*(void **)&real_##name = dlsym(RTLD_NEXT, #name))
static void resolve_once(void) {
    RESOLVE(stat), RESOLVE(stat64), RESOLVE(lstat), RESOLVE(lstat64), RESOLVE(fstat);
    RESOLVE(fstat64), RESOLVE(fstatat), RESOLVE(fstatat64), RESOLVE(statx);
}

static void resolve(void) {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, resolve_once);
}

int vc_real_stat(const char *path, struct stat *st) {
    resolve();
    return real_stat(path, st);
}

static gid_t refused_gid = 44;
static void find_refused_group(void) {
    gid_t mine[256];
    const int count = getgroups(256, mine);
    for (const char *const *name = (const char *const[]){"video", "nogroup", NULL}; *name; ++name) {
        const struct group *found = getgrnam(*name);
        if (!found || found->gr_gid == getegid()) continue;
        int member = 0;
        for (int i = 0; i < count; ++i) member |= mine[i] == found->gr_gid;
        if (member) continue;
        refused_gid = found->gr_gid;
        return;
    }
}

/* The group the node is shown with: its own, or for EACCES one this process is not in. */
static gid_t shown_gid(gid_t own) {
    if (vc_refused_errno() != EACCES) return own;
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, find_refused_group);
    return refused_gid;
}

/* Whether `path` is a virtual device, and the errno to fail with when it is gone. */
static int look_up(int dirfd, const char *path, unsigned *minor) {
    char canonical[PATH_MAX];
    if (!vc_virtual_device(dirfd, path, canonical)) return 0;
    *minor = vc_minor_of(canonical);
    return vc_gone_now() ? -ENOENT : 1;
}

#define AS_NODE(st, minor)                             \
    do {                                               \
        (st)->st_mode = S_IFCHR | 0660;                \
        (st)->st_rdev = makedev(VIDEO_MAJOR, (minor)); \
        (st)->st_size = 0;                             \
        (st)->st_gid = shown_gid((st)->st_gid);        \
    } while (0)

/* A path's status: the real node's, as a video node; a link itself stays a link. */
#define PATH_STAT(dirfd, path, nofollow, st, call)                                                 \
    do {                                                                                           \
        resolve();                                                                                 \
        unsigned minor = 0;                                                                        \
        const int found = look_up((dirfd), (path), &minor);                                        \
        if (found < 0) {                                                                           \
            errno = -found;                                                                        \
            return -1;                                                                             \
        }                                                                                          \
        const int result = (call);                                                                 \
        if (result == 0 && found && !((nofollow) && S_ISLNK((st)->st_mode))) AS_NODE((st), minor); \
        return result;                                                                             \
    } while (0)

/* A descriptor's status: the node it was opened on. */
#define FD_STAT(fd, st, call)                                 \
    do {                                                      \
        resolve();                                            \
        const int result = (call);                            \
        struct stat node;                                     \
        unsigned minor = 0;                                   \
        if (result == 0 && vc_node_of((fd), &node, &minor)) { \
            (st)->st_dev = node.st_dev;                       \
            (st)->st_ino = node.st_ino;                       \
            (st)->st_uid = node.st_uid;                       \
            (st)->st_gid = node.st_gid;                       \
            AS_NODE((st), minor);                             \
        }                                                     \
        return result;                                        \
    } while (0)

int stat(const char *path, struct stat *st) {
    PATH_STAT(AT_FDCWD, path, 0, st, real_stat(path, st));
}
int stat64(const char *path, struct stat64 *st) {
    PATH_STAT(AT_FDCWD, path, 0, st, real_stat64(path, st));
}
int lstat(const char *path, struct stat *st) {
    PATH_STAT(AT_FDCWD, path, 1, st, real_lstat(path, st));
}
int lstat64(const char *path, struct stat64 *st) {
    PATH_STAT(AT_FDCWD, path, 1, st, real_lstat64(path, st));
}
int fstat(int fd, struct stat *st) { FD_STAT(fd, st, real_fstat(fd, st)); }
int fstat64(int fd, struct stat64 *st) { FD_STAT(fd, st, real_fstat64(fd, st)); }
int fstatat(int dirfd, const char *path, struct stat *st, int flags) {
    if ((flags & AT_EMPTY_PATH) && !*path) FD_STAT(dirfd, st, real_fstatat(dirfd, path, st, flags));
    PATH_STAT(dirfd, path, flags & AT_SYMLINK_NOFOLLOW, st, real_fstatat(dirfd, path, st, flags));
}
int fstatat64(int dirfd, const char *path, struct stat64 *st, int flags) {
    if ((flags & AT_EMPTY_PATH) && !*path)
        FD_STAT(dirfd, st, real_fstatat64(dirfd, path, st, flags));
    PATH_STAT(dirfd, path, flags & AT_SYMLINK_NOFOLLOW, st, real_fstatat64(dirfd, path, st, flags));
}

static void statx_as_node(struct statx *st, unsigned minor) {
    st->stx_mode = S_IFCHR | 0660;
    st->stx_rdev_major = VIDEO_MAJOR;
    st->stx_rdev_minor = minor;
    st->stx_size = 0;
    st->stx_gid = shown_gid(st->stx_gid);
}

int statx(int dirfd, const char *path, int flags, unsigned mask, struct statx *st) {
    resolve();
    if ((flags & AT_EMPTY_PATH) && !*path) {
        const int result = real_statx(dirfd, path, flags, mask, st);
        struct stat node;
        unsigned minor = 0;
        if (result == 0 && vc_node_of(dirfd, &node, &minor)) {
            st->stx_dev_major = major(node.st_dev);
            st->stx_dev_minor = minor(node.st_dev);
            st->stx_ino = node.st_ino;
            st->stx_uid = node.st_uid;
            st->stx_gid = node.st_gid;
            statx_as_node(st, minor);
        }
        return result;
    }
    unsigned minor = 0;
    const int found = look_up(dirfd, path, &minor);
    if (found < 0) {
        errno = -found;
        return -1;
    }
    const int result = real_statx(dirfd, path, flags, mask, st);
    if (result == 0 && found && !((flags & AT_SYMLINK_NOFOLLOW) && S_ISLNK(st->stx_mode)))
        statx_as_node(st, minor);
    return result;
}

/* The forms a program built against glibc before 2.33 calls. */
int __xstat(int version, const char *path, struct stat *st);
int __xstat64(int version, const char *path, struct stat64 *st);
int __lxstat(int version, const char *path, struct stat *st);
int __lxstat64(int version, const char *path, struct stat64 *st);
int __fxstat(int version, int fd, struct stat *st);
int __fxstat64(int version, int fd, struct stat64 *st);
int __fxstatat(int version, int dirfd, const char *path, struct stat *st, int flags);
int __fxstatat64(int version, int dirfd, const char *path, struct stat64 *st, int flags);
int __xstat(int version, const char *path, struct stat *st) {
    (void)version;
    return stat(path, st);
}
int __xstat64(int version, const char *path, struct stat64 *st) {
    (void)version;
    return stat64(path, st);
}
int __lxstat(int version, const char *path, struct stat *st) {
    (void)version;
    return lstat(path, st);
}
int __lxstat64(int version, const char *path, struct stat64 *st) {
    (void)version;
    return lstat64(path, st);
}
int __fxstat(int version, int fd, struct stat *st) {
    (void)version;
    return fstat(fd, st);
}
int __fxstat64(int version, int fd, struct stat64 *st) {
    (void)version;
    return fstat64(fd, st);
}
int __fxstatat(int version, int dirfd, const char *path, struct stat *st, int flags) {
    (void)version;
    return fstatat(dirfd, path, st, flags);
}
int __fxstatat64(int version, int dirfd, const char *path, struct stat64 *st, int flags) {
    (void)version;
    return fstatat64(dirfd, path, st, flags);
}
