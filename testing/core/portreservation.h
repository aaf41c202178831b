#pragma once

namespace support::broker_detail {

// A loopback port kept out of every other program's choice of a free one
// for as long as it lives: a socket bound to it, never listening, which only
// a listener with SO_REUSEADDR (mosquitto's) may share. Without it a broker
// stopped to be started again leaves its port free, another test's broker
// can take it, and the first test's clients end up on the other's broker.
class PortReservation {
public:
    PortReservation();
    ~PortReservation();
    PortReservation(PortReservation&& other) noexcept;
    PortReservation& operator=(PortReservation&& other) noexcept;

    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace support::broker_detail
