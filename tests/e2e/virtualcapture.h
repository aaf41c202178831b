/* Between the parts of the virtual capture device: virtualcapture.c, the
 * libc calls it answers in place of the kernel; virtualcapturenode.c, the
 * device's node as stat shows it; virtualcapturedriver.c, the V4L2 driver
 * behind one open descriptor; virtualcapture.cpp, what the receiver shows. */

#ifndef VIRTUALCAPTURE_H
#define VIRTUALCAPTURE_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* None of this is for the program the library is loaded into. */
#pragma GCC visibility push(hidden)

/* The receiver's picture at `ns` (CLOCK_MONOTONIC), from what the virtual
 * transmitter's record says went out on the wire up to then, painted into
 * `frame` (packed 4:2:2, YUYV or else UYVY, `bytes_per_line` a line); what it
 * shows ("black", "noise", "A3", "mix A2 A3") into `what`. Not thread-safe:
 * the device calls it under its lock. */
void virtualcapture_paint(int64_t ns, int uyvy, uint32_t width, uint32_t height,
                          uint32_t bytes_per_line, uint8_t *frame, char *what, size_t what_size);

/* The packed 4:2:2 YUYV `frame` as an MJPEG stick's frame, into `jpeg`
 * (`capacity` bytes): its size, or 0 when it does not fit. The stick's own
 * comment marks it, so that a frame passed through can be told from one made
 * anew. */
size_t virtualcapture_jpeg(const uint8_t *frame, uint32_t width, uint32_t height,
                           uint32_t bytes_per_line, uint8_t *jpeg, size_t capacity);

/* The mark virtualcapture_jpeg puts in a JPEG's comment. */
#define VC_JPEG_COMMENT "virtualcapture MJPEG"

#ifndef __cplusplus

#define VC_MAX_BUFFERS 8

struct vc_buffer {
    int memfd;
    uint8_t *memory; /* the driver's own mapping of it */
    int state;       /* VC_WITH_PROGRAM, VC_QUEUED or VC_DONE */
    uint32_t bytesused;
    int64_t ns; /* captured, to the microsecond a timestamp holds */
    uint32_t sequence;
    char what[64];
};
enum { VC_WITH_PROGRAM, VC_QUEUED, VC_DONE };

/* One open descriptor of a virtual device and the driver's state behind it. */
struct vc_handle {
    int fd; /* -1: free */
    char device[PATH_MAX];
    unsigned minor;
    int64_t opened_ns;
    uint32_t pixelformat;
    int buffer_count;
    struct vc_buffer buffers[VC_MAX_BUFFERS];
    uint32_t queued[VC_MAX_BUFFERS], done[VC_MAX_BUFFERS]; /* in order */
    int queued_count, done_count;
    int streaming;
    int64_t next_frame_ns;
    uint32_t sequence;
};

int64_t vc_now(void);
/* The device unplugged now (VIRTUALCAPTURE_UNPLUG_AT_MS): gone from its path,
 * and, for a descriptor opened before it went, dead for good. */
int vc_gone(int64_t now);
int vc_dead(const struct vc_handle *h, int64_t now);
/* The first successful open, from which the unplugging is timed. */
void vc_note_open(int64_t now);

void vc_driver_start(struct vc_handle *h, int fd, const char *device, unsigned minor, int64_t now);
/* An ioctl: 0, or the errno value it fails with. */
int vc_driver_ioctl(struct vc_handle *h, unsigned long request, void *arg, int64_t now);
/* Frames captured into queued buffers as their moments have passed. */
void vc_driver_catch_up(struct vc_handle *h, int64_t now);
/* poll's events for the descriptor now. */
short vc_driver_events(const struct vc_handle *h, int64_t now);
/* The descriptor made readable when there is something for poll to report. */
void vc_driver_arm(const struct vc_handle *h, int64_t now);
/* The memory of the buffer at `offset` (VIDIOC_QUERYBUF's m.offset), or -1. */
int vc_driver_memfd(const struct vc_handle *h, long long offset, size_t length);
void vc_driver_stop(struct vc_handle *h);

/* virtualcapture.c: whether `path` is one of the devices, and its canonical path. */
int vc_virtual_device(int dirfd, const char *path, char canonical[PATH_MAX]);
/* N of /dev/videoN, else 0. */
unsigned vc_minor_of(const char *canonical);
/* The errno every open fails with (VIRTUALCAPTURE_OPEN_ERRNO), or 0. */
int vc_refused_errno(void);
int vc_gone_now(void);
/* The node a virtual descriptor was opened on and its minor; 0 for any other descriptor. */
int vc_node_of(int fd, struct stat *node, unsigned *minor);

/* libc's own calls, past this library (and past any other preloaded after it). */
int vc_real_stat(const char *path, struct stat *st);
int vc_real_open(const char *path, int flags, mode_t mode);
int vc_real_close(int fd);
void *vc_real_mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset);

#endif

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
