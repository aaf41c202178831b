#pragma once

#include <cstdint>
#include <span>

#include "tolvar/controlcm.h"
#include "tolvar/counter.h"
#include "tolvar/serialportcomponent.h"

namespace tolvar {

// Turns bytes into timed pulses on DTR (a 1 bit) and RTS (a 0 bit). Between
// bits both lines are asserted; a bit is its line de-asserted for 625 ticks.
class LineClock {
public:
    // Delay counts; one count is 1.25 ticks, so with 0.8 µs ticks a count is 1 µs.
    static constexpr std::int32_t kBitCount = 500;
    static constexpr std::int32_t kPauseCount = kPauseAfterFramesUs;
    // Waits longer than this sleep until kSpinTailCount before their end.
    static constexpr std::int32_t kSleepAboveCount = 2000;
    static constexpr std::int32_t kSpinTailCount = 1000;

    LineClock(SerialPortComponent& port, Counter& counter) : m_port(port), m_counter(counter) {}

    // Waits until count / 0.8 ticks have passed since it was called: spins,
    // after a sleep through all but the last kSpinTailCount of a long wait.
    void Delay(std::int32_t count);
    void PulseRts();
    void PulseDtr();
    // Bytes 0 to 4 of `buf`, most significant bit first, twice, then the pause.
    // Each byte is read when its turn comes: a short buffer fails with
    // TOLVAR_ERR_SUBSCRIPT at the first missing index.
    void SendToTolvar(std::span<const std::uint8_t> buf);

private:
    SerialPortComponent& m_port;
    Counter& m_counter;
};

}  // namespace tolvar
