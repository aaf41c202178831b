#pragma once

// The driver's side of the fake capture stick (fakev4l2.h): its format, its
// buffers, and the frames it captures into them as the test's clock passes
// their moments. Each frame falls due a frame interval after the last, from
// the start of streaming; it goes into the buffer queued first, or is lost
// when the program has none queued, as a driver loses it. Not locked: the
// stick calls it under its own lock. Calls that stand for an ioctl return 0
// or the errno value it fails with.

#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

// What a capture stick is and does.
struct CaptureStick {
    std::string path = "/dev/v4l/by-id/usb-Fake_USB2.0_Video_Capture-video-index0";
    // What stat() says is at the path: a character device, or S_IFREG.
    mode_t mode = S_IFCHR | 0660;
    unsigned major = 81;  // of the node: every V4L2 node's
    gid_t group = 44;     // Debian's video
    std::string card = "USB2.0 Video Capture";
    std::uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;  // the node's
    std::vector<std::uint32_t> formats{V4L2_PIX_FMT_YUYV};  // as VIDIOC_ENUM_FMT lists them
    // The sizes it takes; it has the first when plugged in.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{720, 480}, {640, 480}, {320, 240}};
    std::uint32_t field = V4L2_FIELD_INTERLACED;  // of YUYV and UYVY; MJPEG is progressive
    std::uint32_t linePadding = 0;                // bytes after each YUYV or UYVY line
    std::int64_t frameNs = 33'366'667;            // NTSC's 29.97 frames a second
    // How far a timestamp wanders from the frame's moment, either way.
    std::int64_t jitterNs = 0;
    // Stamped V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC from the test's clock, or
    // V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN with a time of another clock.
    bool monotonic = true;
};

class FakeCaptureQueue {
public:
    explicit FakeCaptureQueue(const CaptureStick& stick);

    // A stick plugged in anew: its first format and size, no buffers.
    void reset();

    int enumFormat(v4l2_fmtdesc& description) const;
    const v4l2_pix_format& format() const { return m_format; }
    int setFormat(v4l2_format& format, bool taken);
    int requestBuffers(v4l2_requestbuffers& request);
    int queryBuffer(v4l2_buffer& buffer) const;
    int queue(const v4l2_buffer& buffer);
    int dequeue(v4l2_buffer& buffer);  // EAGAIN while no frame is ready
    int streamOn();
    void streamOff();
    // What was mapped stays so until it is unmapped, buffers freed or not.
    void freeBuffers();
    void* map(off_t offset, std::size_t length);
    bool unmap(void* address);

    bool streaming() const { return m_streaming; }
    bool frameReady() const { return !m_done.empty(); }
    bool allQueued() const;
    int mappedCount() const { return static_cast<int>(m_mapped.size()); }

    void advance(std::int64_t ns);
    std::int64_t now() const { return m_nowNs; }
    void showCamera(int camera) { m_camera = camera; }
    void shortFrames(int count) { m_short = count; }
    void errorFrames(int count) { m_errors = count; }
    std::vector<std::uint8_t> frameOf(int camera) const;

private:
    struct Buffer {
        std::shared_ptr<std::vector<std::uint8_t>> memory;
        v4l2_buffer state{};
    };

    void fill(Buffer& buffer, std::int64_t dueNs);
    bool valid(const v4l2_buffer& buffer) const;

    const CaptureStick& m_stick;
    v4l2_pix_format m_format{};
    std::vector<Buffer> m_buffers;
    std::deque<std::uint32_t> m_queued;
    std::deque<std::uint32_t> m_done;
    bool m_streaming = false;
    std::map<void*, std::shared_ptr<std::vector<std::uint8_t>>> m_mapped;

    std::int64_t m_nowNs = 1'000'000'000'000;  // 1000 s after boot
    std::int64_t m_dueNs = 0;
    std::uint32_t m_sequence = 0;
    int m_camera = 1;
    int m_short = 0;
    int m_errors = 0;
};

}  // namespace fakes
