#include "v4l2calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

int SystemV4l2Calls::open(const char* path, int flags) { return ::open(path, flags); }

int SystemV4l2Calls::close(int fd) { return ::close(fd); }

int SystemV4l2Calls::ioctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}

void* SystemV4l2Calls::mmap(std::size_t length, int protection, int flags, int fd, off_t offset) {
    return ::mmap(nullptr, length, protection, flags, fd, offset);
}

int SystemV4l2Calls::munmap(void* address, std::size_t length) { return ::munmap(address, length); }

int SystemV4l2Calls::poll(pollfd* fds, nfds_t count, int timeoutMs) {
    return ::poll(fds, count, timeoutMs);
}

int SystemV4l2Calls::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }

int SystemV4l2Calls::stat(const char* path, struct stat* status) { return ::stat(path, status); }
