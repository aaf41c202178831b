/* The virtual capture device's driver: what it answers to the V4L2 ioctls on
 * one open descriptor, as a USB capture stick's driver does (the stream's
 * buffers, its one format, its frames), and its faults.
 *
 * A frame falls due every 1/VIRTUALCAPTURE_FPS s (15 by default) from
 * VIDIOC_STREAMON on. It goes into the buffer queued first, painted with the
 * receiver's picture at its moment (virtualcapture.cpp); with none queued it
 * is lost, as a driver loses it. Nothing runs between the program's calls:
 * each call first captures the frames whose moments have passed, and the
 * descriptor, a timerfd, is set to turn readable at the next moment a poll
 * has something to report.
 *
 * 720x480 YUYV or UYVY, interlaced as an NTSC stick's picture is, in video
 * range (SMPTE 170M); or, as some sticks give only that, MJPEG
 * (VIRTUALCAPTURE_FORMATS=MJPG), each frame its own JPEG of the picture.
 * Timestamps CLOCK_MONOTONIC at the frame's moment.
 * VIRTUALCAPTURE_SIZE="WxH" gives another one size (720x576, a PAL stick's),
 * for a benchmark to see what the service makes of a larger picture.
 *
 * Faults (the environment; counted in this process):
 *   VIRTUALCAPTURE_SHORT="N:COUNT"       frames N to N+COUNT-1 come short,
 *                                        half their bytes
 *   VIRTUALCAPTURE_UNPLUG_AT_MS="T:D"    T ms after the first open the device
 *                                        is pulled out: what was opened fails
 *                                        with ENODEV from then on, and the path
 *                                        is gone for D ms */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include "virtualcapture.h"

static int mjpeg_only(void) {
    const char *text = getenv("VIRTUALCAPTURE_FORMATS");
    return text && strcmp(text, "MJPG") == 0;
}

static int64_t first_open_ns;
static long frames_captured;

int64_t vc_now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static int unplug_window(int64_t *start, int64_t *end) {
    const char *text = getenv("VIRTUALCAPTURE_UNPLUG_AT_MS");
    long long at = 0, length = 0;
    if (!first_open_ns || !text || sscanf(text, "%lld:%lld", &at, &length) != 2) return 0;
    *start = first_open_ns + at * 1000000;
    *end = *start + length * 1000000;
    return 1;
}

int vc_gone(int64_t now) {
    int64_t start, end;
    return unplug_window(&start, &end) && now >= start && now < end;
}

int vc_dead(const struct vc_handle *h, int64_t now) {
    int64_t start, end;
    return unplug_window(&start, &end) && h->opened_ns < start && now >= start;
}

void vc_note_open(int64_t now) {
    if (!first_open_ns) first_open_ns = now;
}

/* The one size, whatever is asked: the environment's, the same for the
 * process's life, as a stick's buffers are sized once by it. */
static void read_size(uint32_t *width, uint32_t *height) {
    *width = 720;
    *height = 480;
    const char *text = getenv("VIRTUALCAPTURE_SIZE");
    unsigned w = 0, h = 0;
    /* Even sizes only: a line of packed 4:2:2 is pairs of pixels, and the
     * picture's stripes keep to whole field pairs. */
    if (text && sscanf(text, "%ux%u", &w, &h) == 2 && w >= 16 && w <= 1920 && h >= 16 &&
        h <= 1080 && w % 2 == 0 && h % 2 == 0) {
        *width = w;
        *height = h;
    }
}

static uint32_t width_of(void) {
    uint32_t width, height;
    read_size(&width, &height);
    return width;
}
static uint32_t height_of(void) {
    uint32_t width, height;
    read_size(&width, &height);
    return height;
}
static uint32_t line_of(void) { return width_of() * 2; }
static uint32_t image_of(void) { return line_of() * height_of(); }

static int64_t frame_ns(void) {
    const char *text = getenv("VIRTUALCAPTURE_FPS");
    long fps = text ? atol(text) : 15;
    if (fps < 1 || fps > 1000) fps = 15;
    return 1000000000 / fps;
}

static int is_short(long frame) {
    const char *text = getenv("VIRTUALCAPTURE_SHORT");
    long first = 0, count = 0;
    return text && sscanf(text, "%ld:%ld", &first, &count) == 2 && frame >= first &&
           frame < first + count;
}

static size_t mapped_size(void) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    return (image_of() + page - 1) / page * page;
}

void vc_driver_start(struct vc_handle *h, int fd, const char *device, unsigned minor, int64_t now) {
    memset(h, 0, sizeof *h);
    h->fd = fd;
    snprintf(h->device, sizeof h->device, "%s", device);
    h->minor = minor;
    h->opened_ns = now;
    h->pixelformat = mjpeg_only() ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
}

static void free_buffers(struct vc_handle *h) {
    for (int i = 0; i < h->buffer_count; ++i) {
        /* What the program mapped stays valid: the memory goes with its last mapping. */
        munmap(h->buffers[i].memory, mapped_size());
        vc_real_close(h->buffers[i].memfd);
    }
    h->buffer_count = h->queued_count = h->done_count = 0;
}

void vc_driver_stop(struct vc_handle *h) {
    free_buffers(h);
    h->streaming = 0;
}

static void fill(struct vc_handle *h, uint32_t index, int64_t ns) {
    struct vc_buffer *b = &h->buffers[index];
    b->ns = ns - ns % 1000;
    b->sequence = h->sequence;
    if (h->pixelformat == V4L2_PIX_FMT_MJPEG) {
        /* Painted aside, at the largest size, then the stick's JPEG of it in the buffer. */
        static uint8_t painted[1920 * 1080 * 2];
        virtualcapture_paint(b->ns, 0, width_of(), height_of(), line_of(), painted, b->what,
                             sizeof b->what - 8);
        b->bytesused = (uint32_t)virtualcapture_jpeg(painted, width_of(), height_of(), line_of(),
                                                     b->memory, image_of());
    } else {
        virtualcapture_paint(b->ns, h->pixelformat == V4L2_PIX_FMT_UYVY, width_of(), height_of(),
                             line_of(), b->memory, b->what, sizeof b->what - 8);
        b->bytesused = image_of();
    }
    if (is_short(++frames_captured)) {
        b->bytesused /= 2;
        strcat(b->what, " short");
    }
    b->state = VC_DONE;
    h->done[h->done_count++] = index;
}

void vc_driver_catch_up(struct vc_handle *h, int64_t now) {
    if (!h->streaming || vc_dead(h, now)) return;
    const int64_t interval = frame_ns();
    while (h->next_frame_ns <= now) {
        if (h->queued_count == 0) {
            /* Every frame until now lost at once: none has a buffer to go into. */
            const int64_t lost = (now - h->next_frame_ns) / interval + 1;
            h->sequence += (uint32_t)lost;
            h->next_frame_ns += lost * interval;
            break;
        }
        const uint32_t index = h->queued[0];
        memmove(h->queued, h->queued + 1, sizeof h->queued[0] * (size_t)--h->queued_count);
        fill(h, index, h->next_frame_ns);
        ++h->sequence;
        h->next_frame_ns += interval;
    }
}

short vc_driver_events(const struct vc_handle *h, int64_t now) {
    if (vc_dead(h, now)) return POLLERR | POLLHUP;
    /* As videobuf2: nothing to wait for on a queue that is not streaming. */
    if (!h->streaming) return POLLERR;
    return h->done_count > 0 ? POLLIN | POLLRDNORM : 0;
}

void vc_driver_arm(const struct vc_handle *h, int64_t now) {
    int64_t at = 0;
    if (vc_driver_events(h, now))
        at = 1; /* long past: readable at once */
    else if (h->queued_count > 0)
        at = h->next_frame_ns;
    int64_t start, end;
    if (unplug_window(&start, &end) && h->opened_ns < start && now < start)
        at = at && at < start ? at : start;
    struct itimerspec when;
    memset(&when, 0, sizeof when);
    when.it_value.tv_sec = (time_t)(at / 1000000000);
    when.it_value.tv_nsec = (long)(at % 1000000000);
    /* Setting it also clears what fired before: readable only when due. */
    timerfd_settime(h->fd, TFD_TIMER_ABSTIME, &when, NULL);
}

int vc_driver_memfd(const struct vc_handle *h, long long offset, size_t length) {
    if (offset < 0 || offset % (long long)mapped_size() != 0 || length > image_of()) return -1;
    const long long index = offset / (long long)mapped_size();
    return index < h->buffer_count ? h->buffers[index].memfd : -1;
}

static void describe_format(const struct vc_handle *h, uint32_t pixelformat,
                            struct v4l2_pix_format *pix) {
    (void)h;
    memset(pix, 0, sizeof *pix);
    pix->width = width_of();
    pix->height = height_of();
    pix->pixelformat = pixelformat;
    pix->field = pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FIELD_NONE : V4L2_FIELD_INTERLACED;
    pix->bytesperline = pixelformat == V4L2_PIX_FMT_MJPEG ? 0 : line_of();
    pix->sizeimage = image_of();
    pix->colorspace = V4L2_COLORSPACE_SMPTE170M;
}

static void describe_buffer(const struct vc_handle *h, uint32_t index, struct v4l2_buffer *out) {
    const struct vc_buffer *b = &h->buffers[index];
    memset(out, 0, sizeof *out);
    out->index = index;
    out->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    out->memory = V4L2_MEMORY_MMAP;
    out->length = image_of();
    out->m.offset = (uint32_t)(index * mapped_size());
    out->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC |
                 V4L2_BUF_FLAG_TSTAMP_SRC_EOF | (b->state == VC_QUEUED ? V4L2_BUF_FLAG_QUEUED : 0) |
                 (b->state == VC_DONE ? V4L2_BUF_FLAG_DONE : 0);
    out->field = V4L2_FIELD_INTERLACED;
    out->bytesused = b->bytesused;
    out->timestamp.tv_sec = (time_t)(b->ns / 1000000000);
    out->timestamp.tv_usec = (suseconds_t)(b->ns % 1000000000 / 1000);
    out->sequence = b->sequence;
}

static void record(const struct vc_buffer *b) {
    const char *file = getenv("VIRTUALCAPTURE_RECORD");
    if (!file) return;
    char line[128];
    const int n = snprintf(line, sizeof line, "%lld %s\n", (long long)b->ns, b->what);
    const int fd = vc_real_open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    /* One write, so that lines of processes and threads never interleave. */
    const ssize_t written = write(fd, line, (size_t)n);
    (void)written;
    vc_real_close(fd);
}

static int request_buffers(struct vc_handle *h, struct v4l2_requestbuffers *request) {
    if (request->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || request->memory != V4L2_MEMORY_MMAP)
        return EINVAL;
    if (h->streaming) return EBUSY;
    free_buffers(h);
    uint32_t count = request->count > VC_MAX_BUFFERS ? VC_MAX_BUFFERS : request->count;
    for (uint32_t i = 0; i < count; ++i) {
        struct vc_buffer *b = &h->buffers[i];
        memset(b, 0, sizeof *b);
        b->memfd = memfd_create("virtualcapture", MFD_CLOEXEC);
        if (b->memfd < 0) return ENOMEM;
        if (ftruncate(b->memfd, (off_t)mapped_size()) != 0) {
            vc_real_close(b->memfd);
            return ENOMEM;
        }
        b->memory =
            vc_real_mmap(NULL, mapped_size(), PROT_READ | PROT_WRITE, MAP_SHARED, b->memfd, 0);
        if (b->memory == MAP_FAILED) {
            vc_real_close(b->memfd);
            return ENOMEM;
        }
        h->buffer_count = (int)i + 1;
    }
    request->count = count;
    request->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
    return 0;
}

static int buffer_call(struct vc_handle *h, unsigned long request, struct v4l2_buffer *buffer) {
    if (buffer->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer->memory != V4L2_MEMORY_MMAP)
        return EINVAL;
    if (request == VIDIOC_DQBUF) {
        if (!h->streaming) return EINVAL;
        if (h->done_count == 0) return EAGAIN;
        const uint32_t index = h->done[0];
        memmove(h->done, h->done + 1, sizeof h->done[0] * (size_t)--h->done_count);
        describe_buffer(h, index, buffer);
        h->buffers[index].state = VC_WITH_PROGRAM;
        buffer->flags &= ~(uint32_t)V4L2_BUF_FLAG_DONE;
        record(&h->buffers[index]);
        return 0;
    }
    if (buffer->index >= (uint32_t)h->buffer_count) return EINVAL;
    if (request == VIDIOC_QUERYBUF) {
        describe_buffer(h, buffer->index, buffer);
        return 0;
    }
    struct vc_buffer *b = &h->buffers[buffer->index];
    if (b->state != VC_WITH_PROGRAM) return EINVAL;
    b->state = VC_QUEUED;
    h->queued[h->queued_count++] = buffer->index;
    describe_buffer(h, buffer->index, buffer);
    return 0;
}

int vc_driver_ioctl(struct vc_handle *h, unsigned long request, void *arg, int64_t now) {
    if (vc_dead(h, now)) return ENODEV;
    vc_driver_catch_up(h, now);
    switch (request) {
        case VIDIOC_QUERYCAP: {
            struct v4l2_capability *c = arg;
            memset(c, 0, sizeof *c);
            snprintf((char *)c->driver, sizeof c->driver, "virtualcapture");
            snprintf((char *)c->card, sizeof c->card, "Virtual USB Video Capture");
            snprintf((char *)c->bus_info, sizeof c->bus_info, "usb-0000:00:14.0-3");
            c->version = 0x060100;
            c->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            c->capabilities = c->device_caps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            static const uint32_t formats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY};
            static const char *const names[] = {"YUYV 4:2:2", "UYVY 4:2:2"};
            struct v4l2_fmtdesc *d = arg;
            const uint32_t count = mjpeg_only() ? 1 : 2;
            if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= count) return EINVAL;
            const uint32_t index = d->index;
            memset(d, 0, sizeof *d);
            d->index = index;
            d->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (mjpeg_only()) {
                d->flags = V4L2_FMT_FLAG_COMPRESSED;
                d->pixelformat = V4L2_PIX_FMT_MJPEG;
                snprintf((char *)d->description, sizeof d->description, "Motion-JPEG");
            } else {
                d->pixelformat = formats[index];
                snprintf((char *)d->description, sizeof d->description, "%s", names[index]);
            }
            return 0;
        }
        case VIDIOC_G_FMT:
        case VIDIOC_S_FMT:
        case VIDIOC_TRY_FMT: {
            struct v4l2_format *f = arg;
            if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
            uint32_t chosen = h->pixelformat;
            if (request != VIDIOC_G_FMT && mjpeg_only())
                chosen = V4L2_PIX_FMT_MJPEG;
            else if (request != VIDIOC_G_FMT)
                chosen = f->fmt.pix.pixelformat == V4L2_PIX_FMT_UYVY ? V4L2_PIX_FMT_UYVY
                                                                     : V4L2_PIX_FMT_YUYV;
            /* Its one size, whatever was asked, as a driver answers. */
            if (request == VIDIOC_S_FMT && h->buffer_count > 0) return EBUSY;
            if (request == VIDIOC_S_FMT) h->pixelformat = chosen;
            describe_format(h, chosen, &f->fmt.pix);
            return 0;
        }
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: {
            struct v4l2_streamparm *p = arg;
            if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
            memset(&p->parm, 0, sizeof p->parm);
            p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            p->parm.capture.timeperframe.numerator = (uint32_t)(frame_ns() / 1000);
            p->parm.capture.timeperframe.denominator = 1000000;
            p->parm.capture.readbuffers = VC_MAX_BUFFERS;
            return 0;
        }
        case VIDIOC_REQBUFS:
            return request_buffers(h, arg);
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF:
        case VIDIOC_DQBUF:
            return buffer_call(h, request, arg);
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF: {
            if (*(const int *)arg != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
            if (request == VIDIOC_STREAMOFF) {
                /* Every buffer back with the program, filled or not. */
                for (int i = 0; i < h->buffer_count; ++i) h->buffers[i].state = VC_WITH_PROGRAM;
                h->queued_count = h->done_count = 0;
                h->streaming = 0;
                return 0;
            }
            if (h->buffer_count == 0) return EINVAL;
            if (!h->streaming) {
                h->streaming = 1;
                h->next_frame_ns = now + frame_ns();
            }
            return 0;
        }
        default:
            return ENOTTY;
    }
}
