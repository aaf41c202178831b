#include "portreservation.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace support::broker_detail {

// Bound as any program asks for a free port, so that the kernel gives one
// nothing is bound to; only then shared with a listener's SO_REUSEADDR. A
// program that binds without it (or asks for a free port) is refused it.
PortReservation::PortReservation() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int yes = 1;
    const bool ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0;
    if (!ok) {
        const int error = errno;
        ::close(m_fd);
        throw std::system_error(error, std::generic_category(), "bind to a free port");
    }
    m_port = ntohs(address.sin_port);
}

PortReservation::~PortReservation() {
    if (m_fd >= 0) ::close(m_fd);
}

PortReservation::PortReservation(PortReservation&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_port(other.m_port) {}

PortReservation& PortReservation::operator=(PortReservation&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_port = other.m_port;
    }
    return *this;
}

}  // namespace support::broker_detail
