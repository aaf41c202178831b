#pragma once

// The system calls a capture device is driven with, behind one interface, so
// that everything above them runs against a fake capture stick in the tests.
// Each returns what libc returns and leaves the failure in errno, as libc
// does. The real ones go straight to libc, never through libv4l2: that
// library reaches the kernel through syscall(), past any preloaded virtual
// device the end-to-end tests put in its place.

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

class V4l2Calls {
public:
    virtual ~V4l2Calls() = default;

    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* mmap(std::size_t length, int protection, int flags, int fd, off_t offset) = 0;
    virtual int munmap(void* address, std::size_t length) = 0;
    virtual int poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
    virtual int fstat(int fd, struct stat* status) = 0;
    // Of a path that would not open: whose group a refused node is.
    virtual int stat(const char* path, struct stat* status) = 0;
};

// The calls as the kernel answers them.
class SystemV4l2Calls final : public V4l2Calls {
public:
    int open(const char* path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(std::size_t length, int protection, int flags, int fd, off_t offset) override;
    int munmap(void* address, std::size_t length) override;
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override;
    int fstat(int fd, struct stat* status) override;
    int stat(const char* path, struct stat* status) override;
};
