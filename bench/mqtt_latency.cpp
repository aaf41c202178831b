// MQTT to the wire, in real time, against a real mosquitto broker started
// here on a free loopback port: the service's rotation and its MQTT bridge in
// this process, on the real counter, with a port that stamps every line change
// with CLOCK_MONOTONIC; a publisher of its own (libmosquitto, its network
// thread) sends <topic>/A5/set alternately ON and OFF, each once the state of
// the one before has come back, and the time runs from its publish call to
// the first pulse of that command on the wire. Prints p50 and max:
//
//  (1) with the rotation stopped and the port open (a first command opened it;
//      each next comes well within the idle time that would close it);
//  (2) with the rotation running (units 1-3, 2 s), at random moments of it;
//  (3) with the rotation stopped and another command on the wire (a dim by
//      100 % of B9, 5.8 s): besides the time to the first pulse, the time
//      from the end of that dim to it, which is what the set itself costs.
//
// Then the memory of rotavued itself: the built program started twice side
// by side, each with --stopped on a port that does not exist (nothing is
// opened) and a session bus of its own, one with a rotavued.conf that connects
// to the broker and one without; once the bridged one has published its
// discovery, VmRSS, RssAnon (/proc/PID/status) and Pss, Private
// (/proc/PID/smaps_rollup) of both and the difference (target: at most
// 1.5 MB more).
//
//   mqtt_latency [messages]     (default 200 per case; about 8 minutes in all)

#include <mosquitto.h>
#include <sys/stat.h>
#include <time.h>

#include <QCoreApplication>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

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

const std::string kTopic = "rotavue/bench";
const std::string kMemoryTopic = "rotavue/bench-memory";

struct Record {
    std::vector<std::uint64_t> stoppedCalls;  // (1)
    std::uint64_t stoppedFrom = 0, stoppedUntil = 0;
    std::vector<std::uint64_t> runningCalls;  // (2)
    std::vector<std::uint64_t> behindCalls;   // (3)
    int lost = 0;                             // no state came back in time
    std::string failure;
};

// The script of the automation, in a thread of its own while the event loop
// runs the rotation and the bridge.
void automation(Publisher& publisher, int messages, Record& record,
                const std::function<void()>& longRequest) {
    const std::string set = kTopic + "/A5/set";
    const std::string state = kTopic + "/A5/state";
    const std::string rotation = kTopic + "/rotation/state";
    if (!publisher.waitFor(kTopic + "/status", "online", 0, 10s)) {
        record.failure = "the bridge did not come online";
        return;
    }
    bool on = false;
    auto toggle = [&](std::vector<std::uint64_t>* calls,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        on = !on;
        const std::size_t from = publisher.mark();
        const std::uint64_t called = publisher.publish(set, on ? "ON" : "OFF");
        if (!publisher.waitFor(state, on ? R"("state":"ON")" : R"("state":"OFF")", from, timeout)) {
            ++record.lost;
            return;
        }
        if (calls) calls->push_back(called);
    };
    std::mt19937 random(15);

    // (1) The first command opens the port; the next come before it would close.
    toggle(nullptr);
    record.stoppedFrom = monotonicNs();
    std::uniform_int_distribution<int> gap(20, 200);
    for (int i = 0; i < messages; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
        toggle(&record.stoppedCalls);
    }
    record.stoppedUntil = monotonicNs();

    // (3) Behind another command on the wire, at a random moment of it.
    std::uniform_int_distribution<int> during(300, 4500);
    for (int i = 0; i < std::max(5, messages / 20); ++i) {
        longRequest();
        std::this_thread::sleep_for(std::chrono::milliseconds(during(random)));
        toggle(&record.behindCalls, 10s);
        std::this_thread::sleep_for(1500ms);
    }

    // (2) At random moments of a running rotation.
    std::size_t from = publisher.mark();
    publisher.publish(kTopic + "/rotation/set", "start");
    if (!publisher.waitFor(rotation, R"("state":"running")", from, 5s)) {
        record.failure = "the rotation did not start";
        return;
    }
    std::this_thread::sleep_for(2500ms);
    std::uniform_int_distribution<int> moment(0, 1500);
    for (int i = 0; i < messages; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        toggle(&record.runningCalls);
    }
    from = publisher.mark();
    publisher.publish(kTopic + "/rotation/set", "stop");
    publisher.waitFor(rotation, R"("state":"stopped")", from, 5s);
}

struct Summary {
    double p50 = 0, max = 0;
};

Summary summarise(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values[(values.size() - 1) / 2], values.back()};
}

// The first pulse of each command after its publish call, in order.
std::vector<double> callToFirstPulse(const std::vector<std::uint64_t>& calls,
                                     const std::vector<const wire::Send*>& lamp,
                                     std::size_t& next) {
    std::vector<double> delays;
    for (const std::uint64_t called : calls) {
        while (next < lamp.size() && lamp[next]->start < called) ++next;
        if (next == lamp.size()) break;
        delays.push_back(ms(static_cast<std::int64_t>(lamp[next]->start - called)));
        ++next;
    }
    return delays;
}

// ---- memory --------------------------------------------------------------

std::map<std::string, long> kilobytes(const std::string& file) {
    std::map<std::string, long> values;
    std::istringstream lines(support::broker_detail::readFile(file));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string value = line.substr(colon + 1);
        if (value.find("kB") == std::string::npos) continue;
        values[line.substr(0, colon)] = std::atol(value.c_str());
    }
    return values;
}

struct Memory {
    long rss = 0, rssAnon = 0, pss = 0, privateKb = 0;
};

Memory memoryOf(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    auto status = kilobytes(proc + "/status");
    auto rollup = kilobytes(proc + "/smaps_rollup");
    return {status["VmRSS"], status["RssAnon"], rollup["Pss"],
            rollup["Private_Clean"] + rollup["Private_Dirty"]};
}

// A session bus of its own for each rotavued: both take the same name.
std::string startBus(support::broker_detail::Child& bus, const std::filesystem::path& out) {
    bus.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, out,
              out.string() + ".err");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        const std::string text = support::broker_detail::readFile(out);
        if (text.find('\n') != std::string::npos) return text.substr(0, text.find('\n'));
        if (std::chrono::steady_clock::now() > deadline || !bus.running())
            throw std::runtime_error("dbus-daemon gave no address");
        std::this_thread::sleep_for(10ms);
    }
}

void startRotavued(support::broker_detail::Child& program, const std::filesystem::path& home,
                   const std::string& busAddress) {
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "config-dirs");
    // A clean environment: no configuration but the one made here.
    program.start(
        {"env", "-i", "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + home.string(),
         "XDG_CONFIG_HOME=" + (home / "config").string(),
         "XDG_CONFIG_DIRS=" + (home / "config-dirs").string(),
         "DBUS_SESSION_BUS_ADDRESS=" + busAddress, ROTAVUED_PATH, "--stopped", "--port",
         "/dev/nonexistent-rotavue-bench", "--house", "A", "--units", "1-3", "--seconds", "2"},
        home / "log", home / "log");
}

int measureMemory(support::MosquittoBroker& broker) {
    const std::filesystem::path scratch = broker.dir() / "memory";
    const std::filesystem::path bare = scratch / "without", bridged = scratch / "with";
    std::filesystem::create_directories(bridged / "config" / "rotavue");
    const std::filesystem::path password = bridged / "mqtt-password";
    support::broker_detail::writeFile(password, broker.password() + "\n");
    ::chmod(password.c_str(), 0600);
    support::broker_detail::writeFile(
        bridged / "config" / "rotavue" / "rotavued.conf",
        "[mqtt]\nhost = " + broker.host() + "\nport = " + std::to_string(broker.port()) +
            "\nusername = " + support::MosquittoBroker::kUser + "\npassword_file = " +
            password.string() + "\nclient_id = rotavued-bench-memory\ntopic = " + kMemoryTopic +
            "\n\n[units]\nA5 = light, Hall lamp\nA7 = switch, Fan\n");

    support::Subscription watcher(broker, {kMemoryTopic + "/#", "homeassistant/#"});
    support::broker_detail::Child bareBus, bridgedBus, bareProgram, bridgedProgram;
    std::filesystem::create_directories(bare);
    startRotavued(bareProgram, bare, startBus(bareBus, scratch / "bus-without"));
    startRotavued(bridgedProgram, bridged, startBus(bridgedBus, scratch / "bus-with"));

    // The rotation's state goes out after the discovery configs.
    const bool published = watcher.waitFor(
        [](const std::vector<support::MqttMessage>& all) {
            return std::any_of(all.begin(), all.end(), [](const support::MqttMessage& m) {
                return m.topic == kMemoryTopic + "/rotation/state";
            });
        },
        10s);
    std::size_t configs = 0;
    for (const support::MqttMessage& m : watcher.messages())
        // Live ones only: those kept from the latency runs arrive as retained.
        configs +=
            !m.retained && m.topic.starts_with("homeassistant/") && m.topic.ends_with("/config");
    // Settled: both have been up a while, neither doing anything.
    std::this_thread::sleep_for(2s);
    if (!published || !bareProgram.running() || !bridgedProgram.running()) {
        std::printf("memory: not measured: %s\n  without: %s\n  with: %s\n",
                    published ? "a rotavued ended" : "no discovery from the bridged rotavued",
                    support::broker_detail::readFile(bare / "log").c_str(),
                    support::broker_detail::readFile(bridged / "log").c_str());
        return 1;
    }
    const Memory without = memoryOf(bareProgram.pid()), with = memoryOf(bridgedProgram.pid());
    std::printf(
        "memory of rotavued --stopped side by side, the bridged one connected with %zu "
        "discovery configs published:\n",
        configs);
    std::printf("                   VmRSS    RssAnon   Pss       Private\n");
    auto row = [](const char* name, const Memory& m) {
        std::printf("    %-13s %6ld kB %6ld kB %6ld kB %6ld kB\n", name, m.rss, m.rssAnon, m.pss,
                    m.privateKb);
    };
    row("without MQTT", without);
    row("with MQTT", with);
    const Memory more{with.rss - without.rss, with.rssAnon - without.rssAnon,
                      with.pss - without.pss, with.privateKb - without.privateKb};
    row("more", more);
    std::printf("    (target: at most 1536 kB more; VmRSS %s, Pss %s)\n",
                more.rss <= 1536 ? "within" : "OVER", more.pss <= 1536 ? "within" : "OVER");
    bareProgram.stop();
    bridgedProgram.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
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
    // Only names: the engine drives the stamping port.
    PortLookup lookup{[](const QString&) { return 2; },
                      [](int) { return QStringLiteral("/dev/serial/by-id/usb-bench-adapter"); },
                      [](const QString& device) { return device; }};
    RotationService service(config, engine, log, lookup);

    BridgeConfig bridgeConfig;
    bridgeConfig.host = QString::fromStdString(broker.host());
    bridgeConfig.port = broker.port();
    bridgeConfig.username = QString::fromLatin1(support::MosquittoBroker::kUser);
    bridgeConfig.password = QString::fromStdString(broker.password());
    bridgeConfig.clientId = QStringLiteral("rotavued-bench");
    bridgeConfig.topic = QString::fromStdString(kTopic);
    bridgeConfig.units = {BridgeUnit{QStringLiteral("A"), 5, true, QStringLiteral("Bench lamp")}};
    bridgeConfig.file = QStringLiteral("mqtt_latency");
    MqttBridge bridge(bridgeConfig, service.rotation(), service, log);
    if (const QString why = bridge.start(); !why.isEmpty()) {
        std::printf("the bridge did not start: %s\n", qPrintable(why));
        return 1;
    }

    Record record;
    Publisher publisher(broker, kTopic + "/#");
    std::thread script([&] {
        automation(publisher, messages, record, [&] {
            QMetaObject::invokeMethod(&app, [&] {
                service.rotation().request(QStringLiteral("B"), 9, QStringLiteral("dim"), 100, {});
            });
        });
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
    std::vector<const wire::Send*> lamp;
    std::size_t rotationSends = 0, garbled = 0;
    for (const wire::Send& send : sends) {
        const auto command = send.command();
        if (!command) {
            ++garbled;
        } else if (command->unit == 5) {
            lamp.push_back(&send);
        } else {
            ++rotationSends;
        }
    }
    std::printf("%zu sends on the wire: %zu of the rotation, %zu of A5, %zu garbled\n",
                sends.size(), rotationSends, lamp.size(), garbled);
    if (!record.failure.empty()) std::printf("failed: %s\n", record.failure.c_str());
    if (record.lost) std::printf("%d commands without a state back in time\n", record.lost);
    std::size_t opensStopped = 0;
    for (const std::uint64_t opened : port.opens())
        opensStopped += opened >= record.stoppedFrom && opened <= record.stoppedUntil;

    std::size_t next = 0;
    const std::vector<double> stoppedDelays = callToFirstPulse(record.stoppedCalls, lamp, next);
    const std::vector<double> behindDelays = callToFirstPulse(record.behindCalls, lamp, next);
    const std::vector<double> runningDelays = callToFirstPulse(record.runningCalls, lamp, next);
    // (3): from the end of the B dim's last frame to the A5 command's first pulse.
    std::vector<double> afterDim;
    for (const wire::Send* a5 : lamp) {
        if (record.behindCalls.empty() || a5->start < record.behindCalls.front()) continue;
        const wire::Send* dimEnd = nullptr;
        for (const wire::Send& send : sends) {
            const auto command = send.command();
            if (command && command->house == 'B' && send.end < a5->start) dimEnd = &send;
        }
        if (dimEnd && a5->start - dimEnd->end < 2'000'000'000ull)
            afterDim.push_back(ms(static_cast<std::int64_t>(a5->start - dimEnd->end)));
        if (afterDim.size() == record.behindCalls.size()) break;
    }
    const Summary behind = summarise(behindDelays), afterTheDim = summarise(afterDim);
    const Summary stopped = summarise(stoppedDelays), running = summarise(runningDelays);
    std::printf(
        "(1) MQTT set to first pulse, rotation stopped, port open (opened %zu times meanwhile), "
        "over %zu messages: p50 %.2f ms, max %.2f ms\n",
        opensStopped, stoppedDelays.size(), stopped.p50, stopped.max);
    std::printf(
        "(2) MQTT set to first pulse, rotation running (units 1-3, 2 s), over %zu messages: "
        "p50 %.1f ms, max %.1f ms (a rotation send is 640 ms)\n",
        runningDelays.size(), running.p50, running.max);
    std::printf(
        "(3) MQTT set to first pulse behind a dim of B9 on the wire, over %zu messages: p50 %.1f "
        "ms, max %.1f ms; from the end of the dim's last frame (its 600 ms pause included): "
        "p50 %.1f ms, max %.1f ms\n",
        behindDelays.size(), behind.p50, behind.max, afterTheDim.p50, afterTheDim.max);
    for (const QString& line : logText.split(u'\n'))
        if (line.startsWith(QStringLiteral("mqtt:")) && !line.contains(QStringLiteral("connected")))
            std::printf("    log: %s\n", qPrintable(line));

    const int memory = measureMemory(broker);
    ::mosquitto_lib_cleanup();
    return record.failure.empty() && memory == 0 ? 0 : 1;
}
