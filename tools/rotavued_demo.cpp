// rotavued as it runs, on a port that is no device: the pulses are read back
// into frames and printed, with the time each went out. For trying the
// service, rotavuectl and the bus on a machine without a transmitter (and for
// measuring the service's CPU and memory) without touching a serial port.
//
//   dbus-run-session -- rotavued-demo [--spin] [rotavued options]
//
// --spin gives the counter no sleep, so every send spins as it did before.
// An adapter loss is played with SIGUSR1 (the next pulse fails with EIO and
// the adapter is gone) and SIGUSR2 (it is back).

#include <QDateTime>
#include <QTextStream>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "comparecounter.h"
#include "rotationservice.h"
#include "servicemain.h"
#include "tolvar/controlcm.h"
#include "tolvar/error.h"

namespace {

const QString kDevice = QStringLiteral("/dev/serial/by-id/usb-demo-adapter-if00-port0");
std::atomic<bool> loseAdapter{false};
std::atomic<bool> adapterPresent{true};

// SIGTERM and SIGINT are rotavued's own (servicemain.cpp).
void onSignal(int signal) {
    if (signal == SIGUSR1) {
        loseAdapter = true;
        adapterPresent = false;
    } else {
        adapterPresent = true;
    }
}

// Prints every frame pair that goes out, as the transmitter would receive it.
class PrintingPort : public tolvar::SerialPortComponent {
public:
    void setCommPort(std::int16_t port) override { m_number = port; }
    void setSettings(const std::string&) override {}
    void setInputLen(std::int16_t) override {}
    void setPortOpen(bool open) override {
        if (open && !adapterPresent)
            throw tolvar::Error(ENOENT, kDevice.toStdString() + ": No such file or directory");
        m_open = open;
        m_bits = 0;
        m_count = 0;
    }
    bool portOpen() const override { return m_open; }
    void setDTREnable(bool enable) override { line(enable, 1); }
    void setRTSEnable(bool enable) override { line(enable, 0); }

private:
    void line(bool enable, unsigned bit) {
        if (enable || !m_open) return;
        if (loseAdapter.exchange(false))
            throw tolvar::Error(EIO, "/dev/ttyUSB0: Input/output error");
        m_bits = m_bits << 1 | bit;
        if (++m_count < 40) return;
        m_count = 0;
        if (++m_half % 2 == 1) {
            std::fprintf(
                stderr, "  [port %d %s] %02llX %02llX %02llX %02llX %02llX\n", m_number,
                qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"))),
                m_bits >> 32 & 0xFF, m_bits >> 24 & 0xFF, m_bits >> 16 & 0xFF, m_bits >> 8 & 0xFF,
                m_bits & 0xFF);
        }
        m_bits = 0;
    }

    bool m_open = false;
    int m_number = 0;
    unsigned long long m_bits = 0;
    int m_count = 0;
    long m_half = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    // --spin is the demo's own; every other argument is rotavued's.
    std::vector<char*> args(argv, argv + argc);
    const bool spin =
        std::erase_if(args, [](const char* arg) { return std::strcmp(arg, "--spin") == 0; }) > 0;
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    for (int signal : {SIGUSR1, SIGUSR2}) std::signal(signal, onSignal);

    PrintingPort port;
    CompareCounter counter(!spin);
    tolvar::controlcm engine(port, counter);
    PortLookup lookup{[](const QString& device) {
                          if (device != kDevice || !adapterPresent) {
                              throw tolvar::Error(
                                  ENOENT, device.toStdString() + ": No such file or directory");
                          }
                          return 2;
                      },
                      [](int number) { return number == 2 ? kDevice : QString(); }};
    // No saved settings: the demo rotates what its options say.
    return runService(count, args.data(),
                      {QStringLiteral("rotavued-demo"), false,
                       [&](const ServiceConfig& config, QTextStream& log) {
                           return std::make_unique<RotationService>(config, engine, log, lookup);
                       }});
}
