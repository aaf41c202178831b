// One transmitter for the rotation and for commands asked for over the bus,
// in real time: the service's rotation on the real counter, a port that stamps
// every line change with CLOCK_MONOTONIC, and a client in a thread of its own
// calling Send through the session bus as rotavuectl does. Prints:
//
//  (a) a Send while the rotation runs: from the call to the first pulse of its
//      command on the wire, p50 and max over calls at random moments
//      (at most one send, 640 ms, plus 10 ms);
//  (b) a Send while the port is open and idle (the rotation paused): the same,
//      p50 (at most 5 ms);
//  (c) the rotation's steps while 16 requests wait at every moment: how long
//      each camera is on, from the end of its On to its Off (never below its
//      seconds, never above them plus one send), and the delay each step
//      picks up from the requests before it.
//
// Requests go to house B, the rotation is house A: the wire tells them apart.
// It runs on a session bus of its own (dbus-run-session), never the user's.
//
//   shared_transmitter [calls]     (default 200; about 4 minutes in all)

#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>

#include "busnames.h"
#include "manualclock.h"
#include "privatebus.h"
#include "rotationservice.h"
#include "stampingport.h"
#include "tolvar/controlcm.h"
#include "tolvar/counter.h"
#include "wire/decoder.h"

namespace {

constexpr int kSendMs = 640;

// What the client saw: when each request was called, in order, and the
// moments between the phases.
struct ClientRecord {
    std::vector<std::uint64_t> runningCalls;  // (a)
    std::vector<std::uint64_t> idleCalls;     // (b)
    std::uint64_t floodQuietFrom = 0;         // (c): dwell 1 s in force from here
    std::uint64_t floodFrom = 0;
    std::uint64_t floodUntil = 0;  // no more requests asked for
    std::uint64_t drained = 0;     // every reply is in
    std::uint64_t end = 0;
    long floodRequests = 0;
    long floodRefused = 0;
    QString failure;  // a call that failed where none should
};

class Client : public QThread {
public:
    Client(int calls, ClientRecord& record) : m_calls(calls), m_record(record) {}

protected:
    void run() override {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
        std::mt19937 random(14);
        auto call = [&](const QString& method, const QVariantList& args = {}) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                QLatin1String(rotationbus::kService), QLatin1String(rotationbus::kPath),
                QLatin1String(rotationbus::kInterface), method);
            message.setArguments(args);
            const QDBusMessage reply = bus.call(message, QDBus::Block, 60'000);
            if (reply.type() == QDBusMessage::ErrorMessage && m_record.failure.isEmpty())
                m_record.failure = method + QStringLiteral(": ") + reply.errorMessage();
        };
        auto sendArgs = [](int i) {
            return QVariantList{QStringLiteral("B"), QVariant::fromValue<short>(i % 16 + 1),
                                i % 2 ? QStringLiteral("off") : QStringLiteral("on"),
                                QVariant::fromValue<short>(0)};
        };
        auto sleepMs = [](int n) { QThread::msleep(static_cast<unsigned long>(n)); };

        // (a) Once the rotation has begun: calls at random moments of it.
        sleepMs(2000);
        std::uniform_int_distribution<int> pause(0, 60);
        for (int i = 0; i < m_calls; ++i) {
            sleepMs(pause(random));
            m_record.runningCalls.push_back(monotonicNs());
            call(QStringLiteral("Send"), sendArgs(i));
        }

        // (b) Paused: the port open, nothing on it.
        call(QStringLiteral("Pause"));
        sleepMs(700);
        for (int i = 0; i < 20; ++i) {
            sleepMs(50);
            m_record.idleCalls.push_back(monotonicNs());
            call(QStringLiteral("Send"), sendArgs(i));
        }

        // (c) Short cameras, so that many steps fall in the flood; quiet first
        // to show their schedule, then 16 requests waiting at every moment.
        for (short unit = 1; unit <= 3; ++unit)
            call(QStringLiteral("SetDwell"), {QVariant::fromValue(unit), 1.0});
        call(QStringLiteral("Resume"));
        sleepMs(4000);
        m_record.floodQuietFrom = monotonicNs();
        sleepMs(9000);
        flood(bus, sendArgs);
        sleepMs(8000);
        m_record.end = monotonicNs();
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }

private:
    template <typename Args>
    void flood(QDBusConnection& bus, Args sendArgs) {
        QEventLoop loop;
        int inFlight = 0;
        bool asking = true;
        std::function<void()> ask = [&] {
            QDBusMessage message = QDBusMessage::createMethodCall(
                QLatin1String(rotationbus::kService), QLatin1String(rotationbus::kPath),
                QLatin1String(rotationbus::kInterface), QStringLiteral("Send"));
            message.setArguments(sendArgs(static_cast<int>(m_record.floodRequests++)));
            ++inFlight;
            auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 60'000), &loop);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &loop, [&, watcher] {
                watcher->deleteLater();
                --inFlight;
                const bool refused = watcher->isError();
                if (refused) ++m_record.floodRefused;
                // A refusal is asked again a little later, not at once.
                QTimer::singleShot(refused ? 50 : 0, &loop, [&] {
                    if (asking) {
                        ask();
                    } else if (inFlight == 0) {
                        loop.quit();
                    }
                });
            });
        };
        m_record.floodFrom = monotonicNs();
        // As many as may wait: the one on the wire counts among them.
        for (int i = 0; i < 16; ++i) ask();
        QTimer::singleShot(10'000, &loop, [&] {
            asking = false;
            m_record.floodUntil = monotonicNs();
        });
        loop.exec();
        m_record.drained = monotonicNs();
    }

    int m_calls;
    ClientRecord& m_record;
};

struct Summary {
    double p50 = 0, max = 0, min = 0;
};

Summary summarise(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values[(values.size() - 1) / 2], values.back(), values.front()};
}

// The first pulse of each request's command, in order of the calls.
std::vector<double> callToFirstPulse(const std::vector<std::uint64_t>& calls,
                                     const std::vector<const wire::Send*>& requests,
                                     std::size_t& next, std::uint64_t* longest = nullptr) {
    std::vector<double> delays;
    for (const std::uint64_t called : calls) {
        while (next < requests.size() && requests[next]->start < called) ++next;
        if (next == requests.size()) break;
        delays.push_back(ms(static_cast<std::int64_t>(requests[next]->start - called)));
        if (longest && delays.back() == *std::max_element(delays.begin(), delays.end()))
            *longest = called;
        ++next;
    }
    return delays;
}

// The sends on the wire from `from` (ns) to `to`, each with its start from `from`.
std::string sendsBetween(const std::vector<wire::Send>& sends, double from, double to) {
    std::string text;
    for (const wire::Send& send : sends) {
        if (static_cast<double>(send.end) + 600e6 < from || static_cast<double>(send.start) > to)
            continue;
        char line[96];
        std::snprintf(line, sizeof line, " %s at %+.1f ms,",
                      send.command() ? send.command()->text().c_str() : "garbled",
                      (static_cast<double>(send.start) - from) / 1e6);
        text += line;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (onAPrivateBus(argc, argv) != 0) return 1;
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;

    StampingPort port;
    tolvar::SteadyCounter counter;
    tolvar::controlcm engine(port, counter);
    QFile nowhere(QStringLiteral("/dev/null"));
    nowhere.open(QIODevice::WriteOnly);
    QTextStream log(&nowhere);

    ServiceConfig config;
    config.devicePath = QStringLiteral("/dev/serial/by-id/usb-bench-adapter");
    config.intervalMs = 3000;
    config.houseCode = QStringLiteral("A");
    config.startText = QStringLiteral("1");
    config.endText = QStringLiteral("3");
    // Only names: the engine drives the stamping port.
    PortLookup lookup{[](const QString&) { return 2; },
                      [](int) { return QStringLiteral("/dev/serial/by-id/usb-bench-adapter"); },
                      [](const QString& device) { return device; }};
    RotationService service(config, engine, log, lookup);
    QString why;
    if (!service.busObject().registerOn(QDBusConnection::sessionBus(), &why)) {
        std::printf("the rotation did not get its bus name: %s\n", qPrintable(why));
        return 1;
    }
    QString failure = QStringLiteral("unheard");
    service.start([&](const QString& reason) { failure = reason; });
    if (!fakes::settle(service.transmitter()) || !failure.isEmpty()) {
        std::printf("the rotation did not start: %s\n", qPrintable(failure));
        return 1;
    }

    ClientRecord record;
    Client client(calls, record);
    client.start();
    app.exec();
    client.wait();
    service.stop();
    fakes::settle(service.transmitter());

    const std::vector<wire::Send> sends = wire::decode(port.edges());
    std::vector<const wire::Send*> requests;
    std::vector<const wire::Send*> steps;
    long garbled = 0;
    for (const wire::Send& send : sends) {
        const auto command = send.command();
        if (!command) {
            ++garbled;
        } else {
            (command->house == 'B' ? requests : steps).push_back(&send);
        }
    }
    std::printf("%zu sends on the wire: %zu of the rotation, %zu requested, %ld garbled\n",
                sends.size(), steps.size(), requests.size(), garbled);
    if (!record.failure.isEmpty()) std::printf("a call failed: %s\n", qPrintable(record.failure));

    std::size_t next = 0;
    std::uint64_t longestCall = 0;
    const Summary running =
        summarise(callToFirstPulse(record.runningCalls, requests, next, &longestCall));
    const Summary idle = summarise(callToFirstPulse(record.idleCalls, requests, next));
    std::printf(
        "(a) Send while rotating, call to first pulse over %zu calls: p50 %.1f ms, max "
        "%.1f ms (bound %d ms)\n",
        record.runningCalls.size(), running.p50, running.max, kSendMs + 10);
    std::printf("    the longest, from its call:%s\n",
                sendsBetween(sends, static_cast<double>(longestCall),
                             static_cast<double>(longestCall) + running.max * 1e6)
                    .c_str());
    std::printf(
        "(b) Send with the port open and idle, over %zu calls: p50 %.2f ms, max %.2f ms "
        "(bound for p50: 5 ms)\n",
        record.idleCalls.size(), idle.p50, idle.max);

    // (c) A step falls due its delay after the rotation's send before it is
    // out (its last pulse and the 600 ms pause): 500 ms from an Off to the
    // next On, the dwell (1 s here) from an On to its Off. A request on the
    // wire when a step falls due holds it back, and the steps after it move
    // with it: each camera keeps its full seconds, counted from its On.
    long floodSends = 0;
    for (const wire::Send* send : requests)
        floodSends += send->start >= record.floodFrom && send->start <= record.drained;
    std::printf(
        "(c) flood: %ld requests asked for, %ld refused as over 16 waiting; %ld requested "
        "sends in %.1f s; the queue empty %.1f s after the last was asked for\n",
        record.floodRequests, record.floodRefused, floodSends,
        ms(static_cast<std::int64_t>(record.drained - record.floodFrom)) / 1000,
        ms(static_cast<std::int64_t>(record.drained - record.floodUntil)) / 1000);
    constexpr double kPauseNs = 600e6;
    constexpr double kDwellMs = 1000;
    struct Phase {
        std::vector<double> onTimes;  // ms from the On being out to the Off's first pulse
        std::vector<double> delays;   // ms from a step's due time to its first pulse
    };
    Phase before, during, after;
    std::string worst;  // the sends from the most delayed step's due time to it
    double worstDelay = -1;
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const wire::Send& previous = *steps[i - 1];
        const wire::Send& step = *steps[i];
        if (previous.start < record.floodQuietFrom) continue;
        const bool on = step.command()->kind == wire::Command::Kind::On;
        const double out = static_cast<double>(previous.end) + kPauseNs;
        const double due = out + (on ? 500e6 : kDwellMs * 1e6);
        Phase& phase = step.start < record.floodFrom  ? before
                       : step.start <= record.drained ? during
                                                      : after;
        const double delay = (static_cast<double>(step.start) - due) / 1e6;
        phase.delays.push_back(delay);
        if (!on) phase.onTimes.push_back((static_cast<double>(step.start) - out) / 1e6);
        if (&phase == &during && delay > worstDelay) {
            worstDelay = delay;
            worst = sendsBetween(sends, due, static_cast<double>(step.start));
        }
    }
    const auto print = [](const char* name, const Phase& phase) {
        const Summary on = summarise(phase.onTimes);
        const Summary delay = summarise(phase.delays);
        std::printf(
            "    %s: %zu cameras on for %.1f to %.1f ms from their On (bound %.0f to %.0f); "
            "%zu steps %+.1f to %+.1f ms from their due time (p50 %+.1f)\n",
            name, phase.onTimes.size(), on.min, on.max, kDwellMs, kDwellMs + kSendMs,
            phase.delays.size(), delay.min, delay.max, delay.p50);
    };
    print("before the flood", before);
    print("during the flood", during);
    print("after the flood ", after);
    std::printf("    the most delayed step, from its due time:%s\n", worst.c_str());
    return 0;
}
