#include "fakecapturequeue.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cerrno>

#include "testpattern.h"

namespace fakes {

namespace {

bool packed422(std::uint32_t pixelFormat) {
    return pixelFormat == V4L2_PIX_FMT_YUYV || pixelFormat == V4L2_PIX_FMT_UYVY;
}

v4l2_pix_format pixFormat(const CaptureStick& stick, std::uint32_t pixelFormat, std::uint32_t width,
                          std::uint32_t height) {
    v4l2_pix_format format{};
    format.pixelformat = pixelFormat;
    format.width = width;
    format.height = height;
    if (packed422(pixelFormat)) {
        format.field = stick.field;
        format.bytesperline = width * 2 + stick.linePadding;
        format.sizeimage = format.bytesperline * height;
        format.colorspace = V4L2_COLORSPACE_SMPTE170M;
    } else {
        format.field = V4L2_FIELD_NONE;
        format.sizeimage = width * height * 2;  // room for any JPEG of the pattern
        format.colorspace = V4L2_COLORSPACE_JPEG;
    }
    return format;
}

std::vector<std::uint8_t> jpegOf(const std::vector<std::uint8_t>& rgb, int width, int height) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> bytes;
    if (tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_422, 85,
                    0) == 0)
        bytes.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

}  // namespace

FakeCaptureQueue::FakeCaptureQueue(const CaptureStick& stick) : m_stick(stick) { reset(); }

void FakeCaptureQueue::reset() {
    streamOff();
    freeBuffers();
    m_format = pixFormat(m_stick, m_stick.formats.at(0), m_stick.sizes.at(0).first,
                         m_stick.sizes.at(0).second);
}

int FakeCaptureQueue::enumFormat(v4l2_fmtdesc& description) const {
    if (description.type != V4L2_BUF_TYPE_VIDEO_CAPTURE ||
        description.index >= m_stick.formats.size())
        return EINVAL;
    description.pixelformat = m_stick.formats[description.index];
    description.flags =
        description.pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
    return 0;
}

int FakeCaptureQueue::setFormat(v4l2_format& format, bool taken) {
    if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    if (taken || !m_buffers.empty()) return EBUSY;
    // As a driver does, a format or a size it lacks becomes one it has.
    const auto& formats = m_stick.formats;
    const std::uint32_t pixelFormat =
        std::find(formats.begin(), formats.end(), format.fmt.pix.pixelformat) != formats.end()
            ? format.fmt.pix.pixelformat
            : formats.front();
    const std::pair size{format.fmt.pix.width, format.fmt.pix.height};
    const auto& sizes = m_stick.sizes;
    const auto found = std::find(sizes.begin(), sizes.end(), size);
    const auto [width, height] = found != sizes.end() ? *found : sizes.front();
    m_format = pixFormat(m_stick, pixelFormat, width, height);
    format.fmt.pix = m_format;
    return 0;
}

int FakeCaptureQueue::requestBuffers(v4l2_requestbuffers& request) {
    if (request.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || request.memory != V4L2_MEMORY_MMAP)
        return EINVAL;
    if (m_streaming) return EBUSY;
    for (const Buffer& buffer : m_buffers)
        for (const auto& mapping : m_mapped)
            if (mapping.second == buffer.memory) return EBUSY;
    freeBuffers();
    if (request.count == 0) return 0;
    request.count = std::clamp(request.count, 2u, 32u);
    const std::uint32_t pages = (m_format.sizeimage + 4095) / 4096 * 4096;
    for (std::uint32_t index = 0; index < request.count; ++index) {
        Buffer buffer;
        buffer.memory = std::make_shared<std::vector<std::uint8_t>>(m_format.sizeimage);
        buffer.state.index = index;
        buffer.state.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.state.memory = V4L2_MEMORY_MMAP;
        buffer.state.length = m_format.sizeimage;
        buffer.state.m.offset = index * pages;
        m_buffers.push_back(std::move(buffer));
    }
    return 0;
}

bool FakeCaptureQueue::valid(const v4l2_buffer& buffer) const {
    return buffer.type == V4L2_BUF_TYPE_VIDEO_CAPTURE && buffer.memory == V4L2_MEMORY_MMAP &&
           buffer.index < m_buffers.size();
}

int FakeCaptureQueue::queryBuffer(v4l2_buffer& buffer) const {
    if (!valid(buffer)) return EINVAL;
    buffer = m_buffers[buffer.index].state;
    return 0;
}

int FakeCaptureQueue::queue(const v4l2_buffer& buffer) {
    if (!valid(buffer)) return EINVAL;
    Buffer& ours = m_buffers[buffer.index];
    if (ours.state.flags & (V4L2_BUF_FLAG_QUEUED | V4L2_BUF_FLAG_DONE)) return EINVAL;
    ours.state.flags = V4L2_BUF_FLAG_QUEUED;
    m_queued.push_back(buffer.index);
    return 0;
}

int FakeCaptureQueue::dequeue(v4l2_buffer& buffer) {
    if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.memory != V4L2_MEMORY_MMAP)
        return EINVAL;
    if (m_done.empty()) return m_streaming ? EAGAIN : EINVAL;
    Buffer& ours = m_buffers[m_done.front()];
    m_done.pop_front();
    ours.state.flags &= ~V4L2_BUF_FLAG_DONE;
    buffer = ours.state;
    return 0;
}

int FakeCaptureQueue::streamOn() {
    if (m_buffers.empty()) return EINVAL;
    if (!m_streaming) {
        m_streaming = true;
        m_dueNs = m_nowNs + m_stick.frameNs;
    }
    return 0;
}

void FakeCaptureQueue::streamOff() {
    m_streaming = false;
    m_queued.clear();
    m_done.clear();
    for (Buffer& buffer : m_buffers) buffer.state.flags = 0;
}

void FakeCaptureQueue::freeBuffers() {
    streamOff();
    m_buffers.clear();
}

void* FakeCaptureQueue::map(off_t offset, std::size_t length) {
    for (const Buffer& buffer : m_buffers) {
        if (buffer.state.m.offset == static_cast<std::uint32_t>(offset) &&
            length <= buffer.state.length) {
            m_mapped[buffer.memory->data()] = buffer.memory;
            return buffer.memory->data();
        }
    }
    return nullptr;
}

bool FakeCaptureQueue::unmap(void* address) { return m_mapped.erase(address) > 0; }

bool FakeCaptureQueue::allQueued() const {
    return m_streaming && m_done.empty() && m_queued.size() == m_buffers.size();
}

void FakeCaptureQueue::advance(std::int64_t ns) {
    m_nowNs += ns;
    while (m_streaming && m_dueNs <= m_nowNs) {
        if (!m_queued.empty()) {
            Buffer& buffer = m_buffers[m_queued.front()];
            m_queued.pop_front();
            fill(buffer, m_dueNs);
            m_done.push_back(buffer.state.index);
        }
        // A frame with no buffer to go into is lost, and its number with it.
        ++m_sequence;
        m_dueNs += m_stick.frameNs;
    }
}

void FakeCaptureQueue::fill(Buffer& buffer, std::int64_t dueNs) {
    const std::vector<std::uint8_t> frame = frameOf(m_camera);
    std::size_t used = std::min(frame.size(), buffer.memory->size());
    if (m_short > 0) {
        --m_short;
        used /= 2;
    }
    std::copy_n(frame.begin(), used, buffer.memory->begin());
    v4l2_buffer& state = buffer.state;
    state.bytesused = static_cast<std::uint32_t>(used);
    state.field = m_format.field;
    state.sequence = m_sequence;
    state.flags = V4L2_BUF_FLAG_DONE | (m_stick.monotonic ? V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC
                                                          : V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN);
    // Early or late by up to the jitter, the same for the same frame number.
    const std::int64_t wander =
        (static_cast<std::int64_t>((m_sequence * 3u + 2u) % 5u) - 2) * m_stick.jitterNs / 2;
    // Another clock: the wall's, say, as drivers of old stamped.
    const std::int64_t stamp = dueNs + wander + (m_stick.monotonic ? 0 : 1'700'000'000'000'000'000);
    state.timestamp.tv_sec = stamp / 1'000'000'000;
    state.timestamp.tv_usec = stamp % 1'000'000'000 / 1000;
    if (m_errors > 0) {
        --m_errors;
        state.flags |= V4L2_BUF_FLAG_ERROR;
    }
}

std::vector<std::uint8_t> FakeCaptureQueue::frameOf(int camera) const {
    const int width = static_cast<int>(m_format.width);
    const int height = static_cast<int>(m_format.height);
    if (packed422(m_format.pixelformat))
        return cameraPicture422(camera, width, height, m_format.pixelformat == V4L2_PIX_FMT_UYVY,
                                static_cast<int>(m_format.bytesperline));
    return jpegOf(cameraPictureRgb(camera, width, height), width, height);
}

}  // namespace fakes
