#include <chrono>

#include "tolvar/counter.h"

namespace tolvar {

std::uint64_t SteadyCounter::now() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint64_t>(ns.count()) / kNanosecondsPerTick;
}

}  // namespace tolvar
