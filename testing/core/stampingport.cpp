#include "stampingport.h"

#include <time.h>

std::uint64_t monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull +
           static_cast<std::uint64_t>(now.tv_nsec);
}

StampingPort::StampingPort() : fakes::RecordingPort(monotonicNs) {
    m_edges.reserve(1 << 20);
    keepRecords(false);
    addListener(*this);
}

void StampingPort::portOpening(bool open, std::uint64_t tick) {
    const std::lock_guard lock(m_mutex);
    if (m_open && !open) m_edges.push_back({tick, wire::Edge::Kind::Closed, false});
    if (!m_open && open) m_opens.push_back(tick);
    m_open = open;
}

void StampingPort::lineChanging(const fakes::LineEvent& event) {
    const std::lock_guard lock(m_mutex);
    m_edges.push_back({event.tick,
                       event.line == 'D' ? wire::Edge::Kind::Dtr : wire::Edge::Kind::Rts,
                       event.asserted});
}
