#include "capturesession.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "framecheck.h"
#include "v4l2calls.h"

namespace {

using Kind = CaptureFailure::Kind;

// Every V4L2 node has it, whatever its driver.
constexpr unsigned kVideoMajor = 81;

std::int64_t captureTime(const v4l2_buffer& buffer) {
    if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC)
        return std::int64_t{buffer.timestamp.tv_sec} * 1'000'000'000 +
               std::int64_t{buffer.timestamp.tv_usec} * 1000;
    // A driver that stamps with another clock, or with none: the moment the
    // frame is dequeued, on the clock the wire times are on. It is later than
    // the capture by the time the frame waited in the queue, at most a frame
    // or two while this thread keeps up.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

v4l2_buffer mmapBuffer(std::uint32_t index = 0) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return buffer;
}

}  // namespace

CaptureSession::CaptureSession(V4l2Calls& calls) : m_calls(calls) {}

CaptureSession::~CaptureSession() { close(); }

std::optional<CaptureFailure> CaptureSession::open(const Request& request) {
    close();
    m_path = request.path;
    m_dropped = 0;
    // Looked at before it is opened: opening a serial port by mistake would
    // raise its lines, and the transmitter is powered by them.
    struct stat status {};
    if (m_calls.stat(m_path.c_str(), &status) != 0) return failure("stat", errno);
    if (auto refused = checkNode(status)) return refused;
    m_fd = m_calls.open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) return failure("open", errno);
    std::optional<CaptureFailure> failed = checkDevice();
    if (!failed) failed = chooseFormat(request.width, request.height);
    if (!failed) failed = startStreaming();
    if (failed) close();
    return failed;
}

void CaptureSession::close() {
    if (m_fd < 0) return;
    // Nothing can be done about a failure here: the device is being let go.
    if (m_streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        control(VIDIOC_STREAMOFF, &type);
    }
    for (const Buffer& buffer : m_buffers) m_calls.munmap(buffer.start, buffer.length);
    m_calls.close(m_fd);
    m_fd = -1;
    m_buffers.clear();
    m_handedOut.reset();
    m_streaming = false;
}

std::optional<CaptureFailure> CaptureSession::checkNode(const struct stat& status) const {
    if (!S_ISCHR(status.st_mode))
        return CaptureFailure{
            Kind::NotADevice,
            m_path + " is not a device node (" +
                (S_ISREG(status.st_mode) ? "a regular file" : "not a character device") + ")"};
    if (major(status.st_rdev) != kVideoMajor)
        return CaptureFailure{Kind::NotCapture, m_path +
                                                    " is not a video device (character device " +
                                                    std::to_string(major(status.st_rdev)) + ":" +
                                                    std::to_string(minor(status.st_rdev)) + ")"};
    return std::nullopt;
}

std::optional<CaptureFailure> CaptureSession::checkDevice() {
    // The node opened, in case another took the path's place meanwhile.
    struct stat status {};
    if (m_calls.fstat(m_fd, &status) != 0) return failure("fstat", errno);
    if (auto refused = checkNode(status)) return refused;
    v4l2_capability capability{};
    if (control(VIDIOC_QUERYCAP, &capability) != 0) {
        if (errno == ENOTTY || errno == EINVAL)
            return CaptureFailure{Kind::NotCapture, m_path + " is not a video device (no V4L2)"};
        return failure("VIDIOC_QUERYCAP", errno);
    }
    // The node's own capabilities, not the whole device's: a capture stick
    // has a metadata node beside its picture node.
    const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS)
                                   ? capability.device_caps
                                   : capability.capabilities;
    const std::string card(
        reinterpret_cast<const char*>(capability.card),
        strnlen(reinterpret_cast<const char*>(capability.card), sizeof capability.card));
    const std::string named = m_path + " (" + card + ")";
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
        return CaptureFailure{
            Kind::NotCapture,
            named + " is not a video capture device" +
                ((caps & V4L2_CAP_META_CAPTURE)
                     ? ": it is the metadata node; the picture is on another /dev/videoN"
                     : "")};
    if (!(caps & V4L2_CAP_STREAMING))
        return CaptureFailure{Kind::NotCapture, named + " cannot stream, only be read"};
    return std::nullopt;
}

std::optional<CaptureFailure> CaptureSession::chooseFormat(std::uint32_t width,
                                                           std::uint32_t height) {
    std::vector<std::uint32_t> offered;
    for (std::uint32_t index = 0;; ++index) {
        v4l2_fmtdesc description{};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (control(VIDIOC_ENUM_FMT, &description) != 0) {
            // EINVAL ends the list.
            if (errno != EINVAL) return failure("VIDIOC_ENUM_FMT", errno);
            break;
        }
        offered.push_back(description.pixelformat);
    }
    const std::optional<std::uint32_t> chosen = preferredFormat(offered);
    if (!chosen)
        return CaptureFailure{Kind::NoFormat, m_path + " offers " + fourccList(offered) +
                                                  "; the capture takes YUYV, UYVY or MJPEG"};

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (control(VIDIOC_G_FMT, &format) != 0) return failure("VIDIOC_G_FMT", errno);
    if (width == 0 || height == 0) {
        width = format.fmt.pix.width;
        height = format.fmt.pix.height;
    }
    format.fmt.pix.pixelformat = *chosen;
    format.fmt.pix.width = width;
    format.fmt.pix.height = height;
    // The driver's own field order: an analog stick's is interlaced.
    format.fmt.pix.field = V4L2_FIELD_ANY;
    format.fmt.pix.bytesperline = 0;
    if (control(VIDIOC_S_FMT, &format) != 0) return failure("VIDIOC_S_FMT", errno);

    const v4l2_pix_format& pix = format.fmt.pix;
    if (!isTakenFormat(pix.pixelformat))
        return CaptureFailure{Kind::NoFormat, m_path + " was asked for " + fourccText(*chosen) +
                                                  " and gave " + fourccText(pix.pixelformat)};
    m_format.pixelFormat = pix.pixelformat;
    m_format.width = pix.width;
    m_format.height = pix.height;
    m_format.bytesPerLine =
        isPacked422(pix.pixelformat) ? std::max(pix.bytesperline, pix.width * 2) : 0;
    m_format.field = pix.field;
    const std::uint32_t quantization =
        pix.quantization != V4L2_QUANTIZATION_DEFAULT
            ? pix.quantization
            : static_cast<std::uint32_t>(
                  V4L2_MAP_QUANTIZATION_DEFAULT(false, pix.colorspace, pix.ycbcr_enc));
    m_format.fullRange = quantization == V4L2_QUANTIZATION_FULL_RANGE;
    return std::nullopt;
}

std::optional<CaptureFailure> CaptureSession::startStreaming() {
    v4l2_requestbuffers request{};
    request.count = kBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (control(VIDIOC_REQBUFS, &request) != 0) return failure("VIDIOC_REQBUFS", errno);
    if (request.count == 0)
        return CaptureFailure{Kind::Failed, m_path + " gave no buffers to capture into"};
    for (std::uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer = mmapBuffer(index);
        if (control(VIDIOC_QUERYBUF, &buffer) != 0) return failure("VIDIOC_QUERYBUF", errno);
        void* start = m_calls.mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd,
                                   static_cast<off_t>(buffer.m.offset));
        if (start == MAP_FAILED) return failure("mmap", errno);
        m_buffers.push_back({start, buffer.length});
    }
    for (std::uint32_t index = 0; index < m_buffers.size(); ++index)
        if (auto failed = giveBack(index)) return failed;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (control(VIDIOC_STREAMON, &type) != 0) return failure("VIDIOC_STREAMON", errno);
    m_streaming = true;
    return std::nullopt;
}

std::optional<CaptureFailure> CaptureSession::giveBack(std::uint32_t index) {
    v4l2_buffer buffer = mmapBuffer(index);
    if (control(VIDIOC_QBUF, &buffer) != 0) return failure("VIDIOC_QBUF", errno);
    return std::nullopt;
}

CaptureSession::Step CaptureSession::next(int timeoutMs) {
    Step step;
    if (!m_streaming) {
        step.kind = Step::Kind::Failed;
        step.failure = {Kind::Failed, m_path + " is not streaming"};
        return step;
    }
    if (m_handedOut) {
        const std::uint32_t index = *std::exchange(m_handedOut, std::nullopt);
        if (auto failed = giveBack(index)) {
            step.kind = Step::Kind::Failed;
            step.failure = *failed;
            return step;
        }
    }
    pollfd device{m_fd, POLLIN, 0};
    const int ready = m_calls.poll(&device, 1, timeoutMs);
    if (ready < 0 && errno != EINTR) {
        step.kind = Step::Kind::Failed;
        step.failure = failure("poll", errno);
    }
    if (ready <= 0) return step;
    return dequeue(device.revents);
}

CaptureSession::Step CaptureSession::dequeue(short revents) {
    Step step;
    for (;;) {
        v4l2_buffer buffer = mmapBuffer();
        if (control(VIDIOC_DQBUF, &buffer) != 0) {
            if (errno != EAGAIN) {
                step.kind = Step::Kind::Failed;
                step.failure = failure("VIDIOC_DQBUF", errno);
            } else if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
                // With buffers queued and the stream on, poll reports an error
                // only for a device that is gone.
                step.kind = Step::Kind::Failed;
                step.failure = {Kind::Unplugged, m_path + " went away (poll reports an error)"};
            }
            return step;
        }
        if (buffer.index >= m_buffers.size()) {
            step.kind = Step::Kind::Failed;
            step.failure = {Kind::Failed, m_path + " dequeued a buffer it never had"};
            return step;
        }
        const Buffer& mapped = m_buffers[buffer.index];
        const std::span<const std::uint8_t> bytes(
            static_cast<const std::uint8_t*>(mapped.start),
            std::min<std::size_t>(buffer.bytesused, mapped.length));
        const auto picture =
            (buffer.flags & V4L2_BUF_FLAG_ERROR) ? std::nullopt : wholePicture(m_format, bytes);
        if (picture) {
            m_handedOut = buffer.index;
            step.kind = Step::Kind::Frame;
            step.frame = {captureTime(buffer), *picture};
            return step;
        }
        ++m_dropped;
        step.droppedNs.push_back(captureTime(buffer));
        if (auto failed = giveBack(buffer.index)) {
            step.kind = Step::Kind::Failed;
            step.failure = *failed;
            return step;
        }
    }
}

int CaptureSession::control(unsigned long request, void* argument) {
    int result;
    do result = m_calls.ioctl(m_fd, request, argument);
    while (result != 0 && errno == EINTR);
    return result;
}

CaptureFailure CaptureSession::failure(const std::string& step, int error) const {
    return failureOfErrno(m_calls, m_path, step, error);
}
