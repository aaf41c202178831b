// Alerts to the wire, in real time, against a real mosquitto broker started
// here: the service's rotation (units 1-3, 2 s each) and its MQTT bridge in
// this process, on the real counter, with a port that stamps every line
// change with CLOCK_MONOTONIC. A recorder of its own publishes ON then OFF on
// a motion topic of [alerts] (camera A5, outside the range, hold 0.2 s) at
// random moments of the rotation, each once the one before has ended. Prints:
//
//  (1) publish call to the first pulse of the alert's first frame (the Off of
//      the camera on, or A5's On in the gap with none on), p50 and max over
//      the alerts that met an idle wire (target p50 at most 10 ms) and over
//      all (target max at most one send, 640 ms, plus 10 ms);
//  (2) the rotation's steps after each alert ended: the first switch-off
//      against its schedule, the end of the camera's On plus its 2 s, and the
//      next switch-on against the end of that Off plus 0.5 s (target: within
//      5 ms).
//
//   alert_latency [alerts]     (default 200; about 7 minutes)

#include <QCoreApplication>
#include <QTextStream>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "manualclock.h"
#include "mosquittobroker.h"
#include "mqttbridge.h"
#include "publisher.h"
#include "rotationservice.h"
#include "stampingport.h"
#include "tolvar/controlcm.h"
#include "tolvar/counter.h"
#include "wire/decoder.h"

namespace {

using namespace std::chrono_literals;

const std::string kTopic = "rotavue/bench-alerts";
const std::string kMotion = "frigate/bench/motion";

struct Summary {
    double p50 = 0, max = 0;
};

Summary summarise(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values[(values.size() - 1) / 2], values.back()};
}

// The recorder: ON at a random moment, OFF once the camera is on screen, then
// the next once the rotation has taken over again.
std::vector<std::uint64_t> recorder(Publisher& publisher, int alerts, std::string& failure) {
    std::vector<std::uint64_t> calls;
    const std::string state = kTopic + "/rotation/state";
    if (!publisher.waitFor(kTopic + "/status", "online", 0, 10s)) {
        failure = "the bridge did not come online";
        return calls;
    }
    std::size_t from = publisher.mark();
    publisher.publish(kTopic + "/rotation/set", "start");
    if (!publisher.waitFor(state, R"("state":"running")", from, 5s)) {
        failure = "the rotation did not start";
        return calls;
    }
    std::this_thread::sleep_for(3000ms);
    std::mt19937 random(21);
    // Over a whole step of the rotation (2 s, the Off, 0.5 s, the On), so
    // that some alerts come after the rotation has stepped on its own.
    std::uniform_int_distribution<int> moment(0, 4500);
    for (int i = 0; i < alerts; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        from = publisher.mark();
        calls.push_back(publisher.publish(kMotion, "ON"));
        if (!publisher.waitFor(state, R"("camera":"A5")", from, 5s)) {
            failure = "alert " + std::to_string(i) + " did not show A5";
            return calls;
        }
        from = publisher.mark();
        publisher.publish(kMotion, "OFF");
        if (!publisher.waitFor(state, R"("reason":"rotation")", from, 5s)) {
            failure = "the rotation did not come back after alert " + std::to_string(i);
            return calls;
        }
    }
    // The last return's steps, to be measured too.
    std::this_thread::sleep_for(5000ms);
    return calls;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int alerts = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    ::mosquitto_lib_init();

    support::MosquittoBroker broker;
    broker.start();

    StampingPort port;
    tolvar::SteadyCounter counter;
    tolvar::controlcm engine(port, counter);
    QString logText;
    QTextStream log(&logText);

    ServiceConfig config;
    config.devicePath = QStringLiteral("/dev/serial/by-id/usb-bench-adapter");
    config.intervalMs = 2000;
    config.houseCode = QStringLiteral("A");
    config.startText = QStringLiteral("1");
    config.endText = QStringLiteral("3");
    PortLookup lookup{[](const QString&) { return 2; },
                      [](int) { return QStringLiteral("/dev/serial/by-id/usb-bench-adapter"); },
                      [](const QString& device) { return device; }};
    RotationService service(config, engine, log, lookup);
    service.rotation().setAlertTimes(200, 0);

    BridgeConfig bridgeConfig;
    bridgeConfig.host = QString::fromStdString(broker.host());
    bridgeConfig.port = broker.port();
    bridgeConfig.username = QString::fromLatin1(support::MosquittoBroker::kUser);
    bridgeConfig.password = QString::fromStdString(broker.password());
    bridgeConfig.clientId = QStringLiteral("rotavued-bench-alerts");
    bridgeConfig.topic = QString::fromStdString(kTopic);
    bridgeConfig.alerts.sources = {
        AlertSource{QStringLiteral("A"), 5, QString::fromStdString(kMotion), {}, 1}};
    bridgeConfig.file = QStringLiteral("alert_latency");
    MqttBridge bridge(bridgeConfig, service.rotation(), service, log);
    if (const QString why = bridge.start(); !why.isEmpty()) {
        std::printf("the bridge did not start: %s\n", qPrintable(why));
        return 1;
    }

    std::string failure;
    std::vector<std::uint64_t> calls;
    Publisher publisher(broker, kTopic + "/#");
    std::thread script([&] {
        calls = recorder(publisher, alerts, failure);
        QMetaObject::invokeMethod(
            &app,
            [&] {
                service.stop();
                bridge.finish();
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    });
    app.exec();
    script.join();
    fakes::settle(service.transmitter());

    const std::vector<wire::Send> sends = wire::decode(port.edges());
    std::size_t garbled = 0;
    for (const wire::Send& send : sends) garbled += !send.command();
    std::printf("%zu sends on the wire, %zu garbled; %zu alerts\n", sends.size(), garbled,
                calls.size());
    if (!failure.empty()) std::printf("failed: %s\n", failure.c_str());

    // (1) Each alert's first frame: the first send starting after the call
    // that is the Off before A5's On, or A5's On itself.
    std::vector<double> idle, all;
    std::size_t next = 0;
    for (const std::uint64_t called : calls) {
        while (next < sends.size() && sends[next].start < called) ++next;
        std::size_t on5 = next;
        while (on5 < sends.size() && !(sends[on5].command() && sends[on5].command()->unit == 5 &&
                                       sends[on5].command()->kind == wire::Command::Kind::On))
            ++on5;
        if (on5 == sends.size()) break;
        std::size_t first = on5;
        if (on5 > next && sends[on5 - 1].command() &&
            sends[on5 - 1].command()->kind == wire::Command::Kind::Off)
            first = on5 - 1;
        const double delay = ms(static_cast<std::int64_t>(sends[first].start - called));
        all.push_back(delay);
        // The wire was idle: nothing was on it when the call was made.
        const bool busy = next > 0 && sends[next - 1].end + 600'000'000ull > called;
        if (!busy) idle.push_back(delay);
        next = on5 + 1;
    }
    const Summary idleSummary = summarise(idle), allSummary = summarise(all);
    std::printf(
        "(1) alert published to the first pulse of its first frame: wire idle, %zu alerts: p50 "
        "%.1f ms, max %.1f ms (target p50 at most 10 ms); all %zu: p50 %.1f ms, max %.1f ms "
        "(target max at most 650 ms)\n",
        idle.size(), idleSummary.p50, idleSummary.max, all.size(), allSummary.p50, allSummary.max);

    // (2) After each alert: A5 Off, the return camera's On, then its Off 2 s
    // after that On ended, and the next On 0.5 s after that Off ended.
    // A step is the rotation's own when it starts before the next alert's call.
    std::vector<double> offLate, onLate;
    for (std::size_t i = 0; i + 3 < sends.size(); ++i) {
        const auto a5 = sends[i].command();
        if (!a5 || a5->unit != 5 || a5->kind != wire::Command::Kind::Off) continue;
        const auto nextCall = std::upper_bound(calls.begin(), calls.end(), sends[i].start);
        const std::uint64_t alertAt = nextCall == calls.end() ? UINT64_MAX : *nextCall;
        const wire::Send& back = sends[i + 1];
        const wire::Send& off = sends[i + 2];
        const wire::Send& on = sends[i + 3];
        if (off.start < alertAt)
            offLate.push_back(ms(static_cast<std::int64_t>(off.start) -
                                 static_cast<std::int64_t>(back.end + 600'000'000ull) -
                                 2'000'000'000));
        if (on.start < alertAt)
            onLate.push_back(ms(static_cast<std::int64_t>(on.start) -
                                static_cast<std::int64_t>(off.end + 600'000'000ull) - 500'000'000));
    }
    const Summary off = summarise(offLate), on = summarise(onLate);
    std::printf(
        "(2) the rotation after the alerts: its switch-off, %zu times, p50 %+.1f ms, max %+.1f ms "
        "from the end of the camera's On plus 2 s; the next switch-on, %zu times, p50 %+.1f ms, "
        "max %+.1f ms from the end of that Off plus 0.5 s (target within 5 ms)\n",
        offLate.size(), off.p50, off.max, onLate.size(), on.p50, on.max);
    ::mosquitto_lib_cleanup();
    return failure.empty() ? 0 : 1;
}
