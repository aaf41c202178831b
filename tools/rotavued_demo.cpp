// rotavued as it runs, on a port that is no device: the pulses are read back
// into frames and printed, with the time each went out. For trying the
// service, rotavuectl and the bus on a machine without a transmitter (and for
// measuring the service's CPU and memory) without touching a serial port.
//
//   dbus-run-session -- rotavued-demo [--spin] [rotavued options]
//
// rotavued.conf is read as rotavued reads it, so the MQTT bridge can be tried
// too.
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
#include "tolvar/devicepathport.h"
#include "tolvar/error.h"
#include "wire/decoder.h"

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
class PrintingPort : public tolvar::DevicePathPort {
public:
    void setCommPort(std::int16_t port) override { m_number = port; }
    void setSettings(const std::string&) override {}
    void setInputLen(std::int16_t) override {}
    void setPortOpen(bool open) override {
        if (open && !adapterPresent)
            throw tolvar::Error(ENOENT, kDevice.toStdString() + ": No such file or directory");
        m_open = open;
        m_decoder.cut();
    }
    bool portOpen() const override { return m_open; }
    // The service opens by path; the path only names what this port stands for.
    void setDevicePath(const std::string& path) override { m_path = path; }
    std::string devicePath() const override { return m_path; }
    void setDTREnable(bool enable) override { line(wire::Line::Dtr, enable); }
    void setRTSEnable(bool enable) override { line(wire::Line::Rts, enable); }

private:
    void line(wire::Line which, bool enable) {
        if (!m_open) return;
        if (!enable && loseAdapter.exchange(false))
            throw tolvar::Error(EIO, "/dev/ttyUSB0: Input/output error");
        m_decoder.lineChanged(++m_edges, which, enable);
    }

    void print(const wire::Send& send) {
        const auto command = send.command();
        std::fprintf(
            stderr, "  [port %d %s] %s%s%s\n", m_number,
            qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"))),
            send.frameText().c_str(), command ? "  " : "", command ? command->text().c_str() : "");
    }

    bool m_open = false;
    std::string m_path;
    int m_number = 0;
    std::uint64_t m_edges = 0;
    wire::Decoder m_decoder{[this](const wire::Send& send) { print(send); }};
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
                      [](int number) { return number == 2 ? kDevice : QString(); },
                      [](const QString& device) { return device; }};
    // No saved settings: the demo rotates what its options say.
    return runService(count, args.data(),
                      {QStringLiteral("rotavued-demo"), false, true,
                       [&](const ServiceConfig& config, QTextStream& log) {
                           return std::make_unique<RotationService>(config, engine, log, lookup);
                       }});
}
