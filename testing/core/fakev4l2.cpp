#include "fakev4l2.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

namespace fakes {

namespace {

int fail(int error) {
    errno = error;
    return -1;
}

int result(int error) { return error == 0 ? 0 : fail(error); }

void* failMapping(int error) {
    errno = error;
    return MAP_FAILED;
}

void copy(std::uint8_t* field, std::size_t size, const std::string& text) {
    std::strncpy(reinterpret_cast<char*>(field), text.c_str(), size - 1);
}

}  // namespace

FakeV4l2::FakeV4l2() : FakeV4l2(Stick{}) {}

FakeV4l2::FakeV4l2(Stick stick) : m_stick(std::move(stick)) {}

FakeV4l2::~FakeV4l2() = default;

int FakeV4l2::open(const char* path, int flags) {
    const std::lock_guard lock(m_mutex);
    if (!m_present || path != m_stick.path) return fail(ENOENT);
    if (m_refusal != 0) return fail(m_refusal);
    const int fd = m_nextFd++;
    m_handles[fd] = Handle{m_generation, (flags & O_NONBLOCK) != 0};
    ++m_opened;
    return fd;
}

int FakeV4l2::close(int fd) {
    const std::lock_guard lock(m_mutex);
    if (m_handles.erase(fd) == 0) return fail(EBADF);
    if (m_owner == fd) {
        m_queue.freeBuffers();
        m_owner = -1;
    }
    m_changed.notify_all();
    return 0;
}

int FakeV4l2::ioctl(int fd, unsigned long request, void* argument) {
    std::unique_lock lock(m_mutex);
    if (m_holdRequest == request && !m_held) {
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_holding; });
        m_held = false;
        m_holdRequest = 0;
    }
    const int answer = control(lock, fd, request, argument);
    m_changed.notify_all();
    return answer;
}

int FakeV4l2::control(std::unique_lock<std::mutex>& lock, int fd, unsigned long request,
                      void* argument) {
    if (!m_handles.contains(fd)) return fail(EBADF);
    if (!S_ISCHR(m_stick.mode)) return fail(ENOTTY);  // as a regular file answers
    if (!alive(fd)) return fail(ENODEV);
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto& capability = *static_cast<v4l2_capability*>(argument);
            capability = {};
            copy(capability.driver, sizeof capability.driver, "fakev4l2");
            copy(capability.card, sizeof capability.card, m_stick.card);
            copy(capability.bus_info, sizeof capability.bus_info, "usb-0000:00:14.0-1");
            // The whole stick's: its picture node and its metadata node.
            capability.capabilities = m_stick.capabilities | V4L2_CAP_VIDEO_CAPTURE |
                                      V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING |
                                      V4L2_CAP_DEVICE_CAPS;
            capability.device_caps = m_stick.capabilities;
            return 0;
        }
        case VIDIOC_ENUM_FMT:
            return result(m_queue.enumFormat(*static_cast<v4l2_fmtdesc*>(argument)));
        case VIDIOC_G_FMT: {
            auto& format = *static_cast<v4l2_format*>(argument);
            if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            format.fmt.pix = m_queue.format();
            return 0;
        }
        case VIDIOC_S_FMT:
            return result(m_queue.setFormat(*static_cast<v4l2_format*>(argument), m_taken));
        case VIDIOC_DQBUF:
            return dequeue(lock, fd, *static_cast<v4l2_buffer*>(argument));
        case VIDIOC_REQBUFS:
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF:
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF:
            return buffers(fd, request, argument);
        default:
            return fail(ENOTTY);
    }
}

// The calls on the buffers, which belong to the descriptor that asked for them.
int FakeV4l2::buffers(int fd, unsigned long request, void* argument) {
    if (request == VIDIOC_REQBUFS) {
        if (m_taken || (m_owner >= 0 && m_owner != fd)) return fail(EBUSY);
        auto& wanted = *static_cast<v4l2_requestbuffers*>(argument);
        if (const int error = m_queue.requestBuffers(wanted)) return fail(error);
        m_owner = wanted.count > 0 ? fd : -1;
        return 0;
    }
    if (fd != m_owner) return fail(EBUSY);
    switch (request) {
        case VIDIOC_QUERYBUF:
            return result(m_queue.queryBuffer(*static_cast<v4l2_buffer*>(argument)));
        case VIDIOC_QBUF:
            return result(m_queue.queue(*static_cast<v4l2_buffer*>(argument)));
        default:
            if (*static_cast<int*>(argument) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            if (request == VIDIOC_STREAMON) return result(m_queue.streamOn());
            m_queue.streamOff();
            return 0;
    }
}

int FakeV4l2::dequeue(std::unique_lock<std::mutex>& lock, int fd, v4l2_buffer& buffer) {
    if (fd != m_owner) return fail(EBUSY);
    if (!m_handles[fd].nonBlocking)
        m_changed.wait(lock,
                       [&] { return m_queue.frameReady() || !m_queue.streaming() || !alive(fd); });
    if (!alive(fd)) return fail(ENODEV);
    return result(m_queue.dequeue(buffer));
}

void* FakeV4l2::mmap(std::size_t length, int, int flags, int fd, off_t offset) {
    const std::lock_guard lock(m_mutex);
    if (!m_handles.contains(fd)) return failMapping(EBADF);
    if (!alive(fd)) return failMapping(ENODEV);
    if (!(flags & MAP_SHARED) || fd != m_owner) return failMapping(EINVAL);
    void* address = m_queue.map(offset, length);
    return address ? address : failMapping(EINVAL);
}

int FakeV4l2::munmap(void* address, std::size_t) {
    const std::lock_guard lock(m_mutex);
    if (!m_queue.unmap(address)) return fail(EINVAL);
    m_changed.notify_all();
    return 0;
}

short FakeV4l2::events(int fd) const {
    if (!m_handles.contains(fd)) return POLLNVAL;
    if (!alive(fd)) return POLLERR | POLLHUP;
    // As videobuf2 answers for a queue that is not streaming.
    if (fd != m_owner || !m_queue.streaming()) return POLLERR;
    return m_queue.frameReady() ? POLLIN | POLLRDNORM : 0;
}

int FakeV4l2::poll(pollfd* fds, nfds_t count, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int ready = 0;
        for (nfds_t i = 0; i < count; ++i) {
            const short happened = events(fds[i].fd);
            fds[i].revents =
                static_cast<short>(happened & (fds[i].events | POLLERR | POLLHUP | POLLNVAL));
            if (fds[i].revents) ++ready;
        }
        if (ready > 0 || timeoutMs == 0) return ready;
        if (timeoutMs < 0)
            m_changed.wait(lock);
        else if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
            timeoutMs = 0;
    }
}

int FakeV4l2::fstat(int fd, struct stat* status) {
    const std::lock_guard lock(m_mutex);
    if (!m_handles.contains(fd)) return fail(EBADF);
    // The node as it was opened, even of a stick that went away since.
    node(status);
    return 0;
}

int FakeV4l2::stat(const char* path, struct stat* status) {
    const std::lock_guard lock(m_mutex);
    if (!m_present || path != m_stick.path) return fail(ENOENT);
    node(status);
    return 0;
}

void FakeV4l2::node(struct stat* status) const {
    *status = {};
    status->st_mode = m_stick.mode;
    status->st_gid = m_stick.group;
    if (S_ISCHR(m_stick.mode)) status->st_rdev = makedev(m_stick.major, 0);
}

bool FakeV4l2::alive(int fd) const {
    const auto handle = m_handles.find(fd);
    return handle != m_handles.end() && handle->second.generation == m_generation;
}

void FakeV4l2::advance(std::int64_t ns) {
    const std::lock_guard lock(m_mutex);
    m_queue.advance(ns);
    m_changed.notify_all();
}

std::int64_t FakeV4l2::now() const {
    const std::lock_guard lock(m_mutex);
    return m_queue.now();
}

void FakeV4l2::showCamera(int camera) {
    const std::lock_guard lock(m_mutex);
    m_queue.showCamera(camera);
}

void FakeV4l2::shortFrames(int count) {
    const std::lock_guard lock(m_mutex);
    m_queue.shortFrames(count);
}

void FakeV4l2::errorFrames(int count) {
    const std::lock_guard lock(m_mutex);
    m_queue.errorFrames(count);
}

void FakeV4l2::unplug() {
    const std::lock_guard lock(m_mutex);
    m_present = false;
    ++m_generation;
    // What the program mapped stays mapped until it unmaps it.
    m_queue.freeBuffers();
    m_owner = -1;
    m_changed.notify_all();
}

void FakeV4l2::plugIn() {
    const std::lock_guard lock(m_mutex);
    m_present = true;
    m_queue.reset();
    m_changed.notify_all();
}

void FakeV4l2::refuseOpens(int error) {
    const std::lock_guard lock(m_mutex);
    m_refusal = error;
}

void FakeV4l2::takenByAnother(bool taken) {
    const std::lock_guard lock(m_mutex);
    m_taken = taken;
}

void FakeV4l2::holdNext(unsigned long request) {
    const std::lock_guard lock(m_mutex);
    m_holdRequest = request;
    m_holding = true;
}

bool FakeV4l2::waitUntilHeld(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_held; });
}

void FakeV4l2::release() {
    const std::lock_guard lock(m_mutex);
    m_holding = false;
    m_changed.notify_all();
}

std::vector<std::uint8_t> FakeV4l2::frameOf(int camera) const {
    const std::lock_guard lock(m_mutex);
    return m_queue.frameOf(camera);
}

bool FakeV4l2::waitUntilAllQueued(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_queue.allQueued(); });
}

bool FakeV4l2::waitUntilLetGo(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout,
                              [this] { return m_handles.empty() && m_queue.mappedCount() == 0; });
}

int FakeV4l2::timesOpened() const {
    const std::lock_guard lock(m_mutex);
    return m_opened;
}

int FakeV4l2::openCount() const {
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_handles.size());
}

int FakeV4l2::mappedCount() const {
    const std::lock_guard lock(m_mutex);
    return m_queue.mappedCount();
}

bool FakeV4l2::streaming() const {
    const std::lock_guard lock(m_mutex);
    return m_queue.streaming();
}

v4l2_pix_format FakeV4l2::format() const {
    const std::lock_guard lock(m_mutex);
    return m_queue.format();
}

}  // namespace fakes
