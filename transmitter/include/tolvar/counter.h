#pragma once

#include <cstdint>

#include "tolvar/export.h"

namespace tolvar {

/// A free-running tick counter. All pulse and pause lengths are counted in its
/// ticks; it must advance steadily and is read far more often than it ticks.
class TOLVAR_API Counter {
public:
    virtual ~Counter() = default;
    virtual std::uint64_t now() = 0;
    /// Lets the thread sleep until about the reading `tick`, during a long
    /// wait. It may return early (a wait then spins the rest), never much
    /// later. The default returns at once, so a wait spins all the way.
    virtual void sleepUntil(std::uint64_t tick) { (void)tick; }
};

/// The real counter: CLOCK_MONOTONIC in ticks of 0.8 µs (1.25 MHz), so a delay
/// count of 500 lasts 500 µs. It sleeps on the same clock.
class TOLVAR_API SteadyCounter final : public Counter {
public:
    static constexpr std::uint64_t kNanosecondsPerTick = 800;
    std::uint64_t now() override;
    void sleepUntil(std::uint64_t tick) override;
};

}  // namespace tolvar
