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
#include "recordingport.h"
#include "rotationservice.h"
#include "servicemain.h"
#include "tolvar/controlcm.h"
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
// The port keeps nothing: the demo may run for days.
class PrintingPort : public fakes::RecordingPort, private fakes::PortListener {
public:
    PrintingPort() {
        keepRecords(false);
        addListener(*this);
    }

private:
    void portOpening(bool open, std::uint64_t) override {
        if (open && !adapterPresent)
            throw tolvar::Error(ENOENT, kDevice.toStdString() + ": No such file or directory");
        m_decoder.cut();
    }
    void lineChanging(const fakes::LineEvent& event) override {
        if (!event.portOpen) return;
        if (!event.asserted && loseAdapter.exchange(false))
            throw tolvar::Error(EIO, "/dev/ttyUSB0: Input/output error");
        m_decoder.lineChanged(++m_edges, event.line == 'D' ? wire::Line::Dtr : wire::Line::Rts,
                              event.asserted);
    }

    void print(const wire::Send& send) {
        const auto command = send.command();
        std::fprintf(
            stderr, "  [port %d %s] %s%s%s\n", portNumber(),
            qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"))),
            send.frameText().c_str(), command ? "  " : "", command ? command->text().c_str() : "");
    }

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
