#include <cerrno>
#include <ctime>

#include "tolvar/counter.h"

namespace tolvar {
namespace {

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

}  // namespace

std::uint64_t SteadyCounter::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ns = static_cast<std::uint64_t>(ts.tv_sec) * kNanosecondsPerSecond +
                    static_cast<std::uint64_t>(ts.tv_nsec);
    return ns / kNanosecondsPerTick;
}

// An absolute deadline on the clock the ticks come from: a signal that
// interrupts the sleep resumes it towards the same instant, never a fresh
// relative interval that would drift later with every interruption.
void SteadyCounter::sleepUntil(std::uint64_t tick) {
    const std::uint64_t ns = tick * kNanosecondsPerTick;
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(ns / kNanosecondsPerSecond);
    deadline.tv_nsec = static_cast<long>(ns % kNanosecondsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace tolvar
