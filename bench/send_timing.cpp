// How close a real send comes to the transmitter's timing: SendToTolvar on the
// real counter into a port that only timestamps its line changes, so what is
// measured is the library's own timing, not a device's.
//
// It also measures what a send costs the machine: CPU time (user + system)
// against wall time, and the pause after the frame pair, which sleeps through
// all but its last millisecond. --spin gives the counter no sleep, so the
// whole send spins as it did before the sleep existed, for comparison.
//
//   send_timing [--spin] [sends]     (default 10; each takes about 640 ms)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "comparecounter.h"
#include "recordingport.h"
#include "tolvar/controlcm.h"

namespace {

using Clock = std::chrono::steady_clock;

// Steady time in nanoseconds, as the recording port stamps each line change.
std::uint64_t steadyNs(Clock::time_point at) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
}

double micros(std::uint64_t fromNs, std::uint64_t toNs) {
    return static_cast<double>(toNs - fromNs) / 1e3;
}

double cpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

struct Summary {
    double min, median, p99, max;
};

Summary summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
    };
    return {values.front(), at(0.5), at(0.99), values.back()};
}

void print(const char* what, const Summary& s, const char* unit, int decimals = 3) {
    std::printf("%-30s min %12.*f  median %12.*f  p99 %12.*f  max %12.*f %s\n", what, decimals,
                s.min, decimals, s.median, decimals, s.p99, decimals, s.max, unit);
}

}  // namespace

int main(int argc, char** argv) {
    bool spin = false;
    int sends = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--spin") == 0) {
            spin = true;
        } else {
            sends = std::max(1, std::atoi(argv[i]));
        }
    }
    // Stamped on the steady clock: what a stamp costs is the same on both
    // edges of a pulse, far below a counter tick, and drops out of its width.
    fakes::RecordingPort port([] { return steadyNs(Clock::now()); });
    CompareCounter counter(!spin);
    tolvar::controlcm engine(port, counter);
    const std::uint8_t frame[] = {0xD5, 0xAA, 0x60, 0x00, 0xAD};

    std::vector<double> sendRatios;
    std::vector<double> cpuShares;
    std::vector<double> pauses;
    const double idealMicros = 80 * 500.0 + 600000.0;
    for (int i = 0; i < sends; ++i) {
        const double cpuStart = cpuMicros();
        const auto start = Clock::now();
        engine.SendToTolvar(frame);
        const auto end = Clock::now();
        const double wall = micros(steadyNs(start), steadyNs(end));
        cpuShares.push_back((cpuMicros() - cpuStart) / wall * 100.0);
        sendRatios.push_back(wall / idealMicros);
        // From the last re-assertion of the frame pair to the end of the send.
        pauses.push_back(micros(port.events().back().tick, steadyNs(end)) / 1000.0);
    }

    std::vector<double> widths;
    std::vector<double> gaps;
    const auto edges = port.events();
    for (std::size_t i = 0; i + 1 < edges.size(); i += 2) {
        widths.push_back(micros(edges[i].tick, edges[i + 1].tick));
        // From a re-assertion to the next pulse, within one send (80 pulses).
        if ((i / 2 + 1) % 80 != 0 && i + 2 < edges.size())
            gaps.push_back(micros(edges[i + 1].tick, edges[i + 2].tick));
    }

    std::printf("%d sends, %zu pulses, pause %s\n", sends, widths.size(),
                spin ? "spun (--spin)" : "slept, last 1 ms spun");
    print("pulse width (ideal 500)", summarise(widths), "us");
    print("re-assertion to next pulse", summarise(gaps), "us");
    print("send / ideal 640 ms", summarise(sendRatios), "", 6);
    print("CPU time / wall time of a send", summarise(cpuShares), "%", 2);
    print("pause after the pair (600)", summarise(pauses), "ms");
    const std::size_t shortPulses = static_cast<std::size_t>(
        std::count_if(widths.begin(), widths.end(), [](double w) { return w < 500.0; }));
    const double shortest = *std::min_element(widths.begin(), widths.end());
    // Where the stretched pulses fall in their send (0 to 79): a thread that
    // has just woken from the pause is where a virtual machine's host, say,
    // takes the processor away.
    std::vector<int> longByPosition(80);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (widths[i] > 550.0) ++longByPosition[i % 80];
    }
    std::printf("pulses longer than 550 us by position in the send:");
    for (int position = 0; position < 80; ++position) {
        if (longByPosition[position]) std::printf(" %d:%d", position, longByPosition[position]);
    }
    std::printf("\n");
    std::printf("pulses shorter than 500 us: %zu (shortest %.3f us; one counter tick is 0.8 us)\n",
                shortPulses, shortest);
    return 0;
}
