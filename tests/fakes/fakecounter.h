#pragma once

#include <cstdint>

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

    // The value the next read returns, without reading.
    std::uint64_t peek() const { return m_value; }
    std::uint64_t reads() const { return m_reads; }

private:
    std::uint64_t m_value;
    std::uint64_t m_step;
    std::uint64_t m_reads = 0;
};

}  // namespace fakes
