#pragma once

// A port that is no device: every line change, open and close is stamped
// with CLOCK_MONOTONIC, to be decoded once a run is over. Shared by the
// benchmarks that measure when commands reach the wire.

#include <time.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tolvar/devicepathport.h"
#include "wire/decoder.h"

inline std::uint64_t monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull +
           static_cast<std::uint64_t>(now.tv_nsec);
}

inline double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

// Locked: the benchmarks read it from another thread while the service sends.
class StampingPort : public tolvar::DevicePathPort {
public:
    StampingPort() { m_edges.reserve(1 << 20); }
    void setCommPort(std::int16_t) override {}
    void setSettings(const std::string&) override {}
    void setInputLen(std::int16_t) override {}
    void setPortOpen(bool open) override {
        const std::lock_guard lock(m_mutex);
        if (m_open && !open) m_edges.push_back({monotonicNs(), wire::Edge::Kind::Closed, false});
        if (!m_open && open) m_opens.push_back(monotonicNs());
        m_open = open;
    }
    bool portOpen() const override { return m_open; }
    void setDevicePath(const std::string& path) override { m_path = path; }
    std::string devicePath() const override { return m_path; }
    void setDTREnable(bool enable) override { record(wire::Edge::Kind::Dtr, enable); }
    void setRTSEnable(bool enable) override { record(wire::Edge::Kind::Rts, enable); }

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
    void record(wire::Edge::Kind kind, bool asserted) {
        const std::lock_guard lock(m_mutex);
        m_edges.push_back({monotonicNs(), kind, asserted});
    }

    mutable std::mutex m_mutex;
    std::vector<wire::Edge> m_edges;
    std::vector<std::uint64_t> m_opens;
    bool m_open = false;
    std::string m_path;
};
