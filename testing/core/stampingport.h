#pragma once

// A port that is no device: every line change, open and close is stamped
// with CLOCK_MONOTONIC, to be decoded once a run is over. Shared by the
// benchmarks that measure when commands reach the wire.

#include <cstdint>
#include <mutex>
#include <vector>

#include "recordingport.h"
#include "wire/decoder.h"

std::uint64_t monotonicNs();

inline double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

// The recording port on real time, keeping the edges as the wire decoder reads
// them and nothing else. Locked: the benchmarks read it from another thread
// while the service sends.
class StampingPort : public fakes::RecordingPort, private fakes::PortListener {
public:
    StampingPort();

    std::vector<wire::Edge> edges() const {
        const std::lock_guard lock(m_mutex);
        return m_edges;
    }
    // When the port was opened, each time.
    std::vector<std::uint64_t> opens() const {
        const std::lock_guard lock(m_mutex);
        return m_opens;
    }

private:
    void portOpening(bool open, std::uint64_t tick) override;
    void lineChanging(const fakes::LineEvent& event) override;

    mutable std::mutex m_mutex;
    std::vector<wire::Edge> m_edges;
    std::vector<std::uint64_t> m_opens;
    bool m_open = false;
};
