#include "lineclock.h"

#include "frameencoder.h"
#include "tolvar/error.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tolvar {
namespace {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

// The transmitter has no clock of its own: a pulse must stay down for at least
// its length, and a sleep can oversleep by a fraction of a millisecond, which
// would smear a 500 µs bit. So a bit spins on the counter. The pause after a
// frame pair is long enough to sleep through most of it without burning a
// core: the sleep ends a millisecond early and the spin finishes it, so the
// pause is never shorter and hardly longer. Elapsed time is an unsigned
// difference from the starting reading, which stays right across a wrap.
void LineClock::Delay(std::int32_t count) {
    const double target = count / 0.8;
    const std::uint64_t start = m_counter.now();
    if (count > kSleepAboveCount) {
        m_counter.sleepUntil(start + static_cast<std::uint64_t>((count - kSpinTailCount) / 0.8));
    }
    while (static_cast<double>(m_counter.now() - start) < target) {
        cpuRelax();
    }
}

void LineClock::PulseRts() {
    m_port.setRTSEnable(false);
    Delay(kBitCount);
    m_port.setRTSEnable(true);
}

void LineClock::PulseDtr() {
    m_port.setDTREnable(false);
    Delay(kBitCount);
    m_port.setDTREnable(true);
}

void LineClock::SendToTolvar(std::span<const std::uint8_t> buf) {
    for (int repeat = 0; repeat < 2; ++repeat) {
        for (std::size_t i = 0; i < kFrameLength; ++i) {
            if (i >= buf.size())
                throw Error(TOLVAR_ERR_SUBSCRIPT,
                            "Subscript out of range: the frame has no byte " + std::to_string(i));
            const std::uint8_t byte = buf[i];
            for (int bit = 7; bit >= 0; --bit) {
                if (byte & (1u << bit)) {
                    PulseDtr();
                } else {
                    PulseRts();
                }
            }
        }
    }
    Delay(kPauseCount);
}

}  // namespace tolvar
