#pragma once

// The real counter, with or without its sleep: without it, every wait spins
// to its end as it did before waits slept, so the two can be compared.

#include "tolvar/counter.h"

class CompareCounter : public tolvar::Counter {
public:
    explicit CompareCounter(bool sleeps) : m_sleeps(sleeps) {}
    std::uint64_t now() override { return m_real.now(); }
    void sleepUntil(std::uint64_t tick) override {
        if (m_sleeps) m_real.sleepUntil(tick);
    }

private:
    tolvar::SteadyCounter m_real;
    bool m_sleeps;
};
