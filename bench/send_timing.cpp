// How close a real send comes to the transmitter's timing: SendToTolvar on the
// real counter into a port that only timestamps its line changes, so what is
// measured is the library's own timing, not a device's.
//
//   send_timing [sends]     (default 10; each takes about 640 ms)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tolvar/controlcm.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Edge {
    Clock::time_point at;
    char line;
    bool asserted;
};

class TimestampingPort : public tolvar::SerialPortComponent {
public:
    TimestampingPort() { m_edges.reserve(1 << 16); }
    void setCommPort(std::int16_t) override {}
    void setSettings(const std::string&) override {}
    void setInputLen(std::int16_t) override {}
    void setPortOpen(bool open) override { m_open = open; }
    bool portOpen() const override { return m_open; }
    void setDTREnable(bool enable) override { m_edges.push_back({Clock::now(), 'D', enable}); }
    void setRTSEnable(bool enable) override { m_edges.push_back({Clock::now(), 'R', enable}); }
    const std::vector<Edge>& edges() const { return m_edges; }

private:
    std::vector<Edge> m_edges;
    bool m_open = false;
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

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
    const int sends = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    TimestampingPort port;
    tolvar::SteadyCounter counter;
    tolvar::controlcm engine(port, counter);
    const std::uint8_t frame[] = {0xD5, 0xAA, 0x60, 0x00, 0xAD};

    std::vector<double> sendRatios;
    const double idealMicros = 80 * 500.0 + 600000.0;
    for (int i = 0; i < sends; ++i) {
        const auto start = Clock::now();
        engine.SendToTolvar(frame);
        sendRatios.push_back(micros(Clock::now() - start) / idealMicros);
    }

    std::vector<double> widths;
    std::vector<double> gaps;
    const auto& edges = port.edges();
    for (std::size_t i = 0; i + 1 < edges.size(); i += 2) {
        widths.push_back(micros(edges[i + 1].at - edges[i].at));
        // From a re-assertion to the next pulse, within one send (80 pulses).
        if ((i / 2 + 1) % 80 != 0 && i + 2 < edges.size())
            gaps.push_back(micros(edges[i + 2].at - edges[i + 1].at));
    }

    std::printf("%d sends, %zu pulses\n", sends, widths.size());
    print("pulse width (ideal 500)", summarise(widths), "us");
    print("re-assertion to next pulse", summarise(gaps), "us");
    print("send / ideal 640 ms", summarise(sendRatios), "", 6);
    const std::size_t shortPulses = static_cast<std::size_t>(
        std::count_if(widths.begin(), widths.end(), [](double w) { return w < 500.0; }));
    const double shortest = *std::min_element(widths.begin(), widths.end());
    std::printf("pulses shorter than 500 us: %zu (shortest %.3f us; one counter tick is 0.8 us)\n",
                shortPulses, shortest);
    return 0;
}
