#pragma once

// A USB capture stick as the V4L2 calls meet it, for the unit tests: a node
// at a path that is a character device (or, to be refused, a regular file),
// the capabilities and formats it answers with, and frames of the test
// pattern (testpattern.h) for the camera the test says is on, each stamped
// with a clock the test moves (fakecapturequeue.h). As a stick does, it
// gives short frames and frames flagged as errors, and vanishes: every call
// on what was opened before fails with ENODEV and the path is gone until the
// test plugs it in again. Opens can be refused, another program can hold the
// stick, and an ioctl can be held inside the "driver" until the test lets it
// go. poll() waits, in real time, until a frame is ready or its timeout passes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "fakecapturequeue.h"
#include "v4l2calls.h"

namespace fakes {

class FakeV4l2 final : public V4l2Calls {
public:
    using Stick = CaptureStick;

    FakeV4l2();
    explicit FakeV4l2(Stick stick);
    ~FakeV4l2() override;

    int open(const char* path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(std::size_t length, int protection, int flags, int fd, off_t offset) override;
    int munmap(void* address, std::size_t length) override;
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override;
    int fstat(int fd, struct stat* status) override;
    int stat(const char* path, struct stat* status) override;

    // The test's clock, on which frames fall due: `ns` on.
    void advance(std::int64_t ns);
    std::int64_t now() const;
    // The camera the receiver shows from the next frame on.
    void showCamera(int camera);
    // The next `count` frames come short (half of them: a USB transfer lost).
    void shortFrames(int count);
    // The next `count` frames come flagged V4L2_BUF_FLAG_ERROR.
    void errorFrames(int count);
    // Pulled out, and plugged in again.
    void unplug();
    void plugIn();
    // Opens fail with `error` (EBUSY, EACCES, ...); 0 lets them through again.
    void refuseOpens(int error);
    // Another program streams from the stick: setting a format or asking for
    // buffers fails with EBUSY.
    void takenByAnother(bool taken);
    // The next ioctl `request` stays inside the driver until release().
    void holdNext(unsigned long request);
    bool waitUntilHeld(std::chrono::milliseconds timeout);
    void release();

    // The bytes of a whole frame showing `camera`, in the format set now.
    std::vector<std::uint8_t> frameOf(int camera) const;
    // Until it streams with every buffer queued and none waiting to be
    // dequeued: the program has taken all that came and given the buffers back.
    bool waitUntilAllQueued(std::chrono::milliseconds timeout);
    // Until nothing is open or mapped any more.
    bool waitUntilLetGo(std::chrono::milliseconds timeout);
    int openCount() const;    // open now
    int timesOpened() const;  // since the start
    int mappedCount() const;
    bool streaming() const;
    v4l2_pix_format format() const;

private:
    struct Handle {
        int generation = 0;  // of the stick it was opened on
        bool nonBlocking = false;
    };

    int control(std::unique_lock<std::mutex>& lock, int fd, unsigned long request, void* argument);
    int buffers(int fd, unsigned long request, void* argument);
    int dequeue(std::unique_lock<std::mutex>& lock, int fd, v4l2_buffer& buffer);
    short events(int fd) const;
    void node(struct stat* status) const;
    bool alive(int fd) const;

    const Stick m_stick;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    FakeCaptureQueue m_queue{m_stick};
    bool m_present = true;
    int m_generation = 0;
    int m_refusal = 0;
    bool m_taken = false;
    unsigned long m_holdRequest = 0;
    bool m_holding = false;
    bool m_held = false;
    std::map<int, Handle> m_handles;
    int m_nextFd = 1000;
    int m_opened = 0;
    int m_owner = -1;  // the descriptor whose buffers they are
};

}  // namespace fakes
