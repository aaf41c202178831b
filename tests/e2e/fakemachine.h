#pragma once

// The fake machine the installed programs run on in the sandbox, for the
// end-to-end tests and the benchmark that drives the service the same way:
// the transmitter's adapter, the receiver's capture stick, the clock of the
// wire's times, and its loopback ports.

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sandbox.h"

namespace e2e {

inline constexpr char kById[] = "usb-Tolvar_RF_Transmitter_T1-if00-port0";
inline constexpr char kAdapter[] = "/dev/ttyUSB0";
inline const std::string kByIdPath = std::string("/dev/serial/by-id/") + kById;

// A built-in UART (port 1) and one USB adapter (port 2) with its by-id link.
// Their nodes are /dev/null and /dev/zero by number.
inline const std::vector<FakePort> kPorts = {{"ttyS0", 3, ""}, {"ttyUSB0", 5, kById}};

// And the receiver's capture stick, which the virtual capture device answers for.
inline constexpr char kStick[] = "/dev/video0";
inline constexpr char kStickById[] = "usb-Virtual_USB_Video_Capture-video-index0";
inline const std::string kStickByIdPath = std::string("/dev/v4l/by-id/") + kStickById;
inline const std::vector<FakeVideo> kVideos = {{"video0", kStickById}};

inline std::uint64_t monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// A loopback port nothing listens on now, for a server to take.
inline std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace e2e
