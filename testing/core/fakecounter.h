#pragma once

#include <cstdint>
#include <vector>

#include "tolvar/counter.h"

namespace fakes {

// A counter that moves forward a fixed step on every read, so a busy-wait on
// it always ends, and a test can tell exactly how many reads a wait took.
class FakeCounter : public tolvar::Counter {
public:
    explicit FakeCounter(std::uint64_t start = 0, std::uint64_t step = 1)
        : m_value(start), m_step(step) {}

    std::uint64_t now() override {
        ++m_reads;
        const std::uint64_t value = m_value;
        m_value += m_step;  // wraps like a hardware counter
        return value;
    }

    // Stands for a sleep: the counter moves on to `tick`, less the ticks set
    // with wakeEarlyBy() (a signal can end a real sleep early). A tick already
    // passed leaves it alone.
    void sleepUntil(std::uint64_t tick) override {
        m_sleeps.push_back(tick);
        const std::uint64_t ahead = tick - m_value;  // unsigned: right across a wrap
        if (ahead < (std::uint64_t{1} << 63) && ahead > m_wakeEarly) m_value += ahead - m_wakeEarly;
    }
    void wakeEarlyBy(std::uint64_t ticks) { m_wakeEarly = ticks; }
    // The ticks each sleep was asked to last until.
    const std::vector<std::uint64_t>& sleeps() const { return m_sleeps; }

    // The value the next read returns, without reading.
    std::uint64_t peek() const { return m_value; }
    std::uint64_t reads() const { return m_reads; }

private:
    std::uint64_t m_value;
    std::uint64_t m_step;
    std::uint64_t m_reads = 0;
    std::uint64_t m_wakeEarly = 0;
    std::vector<std::uint64_t> m_sleeps;
};

}  // namespace fakes
