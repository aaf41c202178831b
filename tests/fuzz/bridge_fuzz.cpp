// Fuzz target for rotavued's MQTT bridge: messages on its own topics (and now
// and then on any other) into the whole service, its rotation on a recording
// port and a clock the input moves between them. Whatever comes, the wire
// keeps the rotation's promise, never two cameras on, and the lamps': a dim
// or bright goes out only for a lamp of [units] addressed last in its house.
// What the bridge ignores sends nothing and says so in one log line, and no
// log line carries a control character.
//
// Each message is a byte (the topic's entry below, retained, oversized),
// then its payload's length and bytes; an entry moves the clock instead.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fakecounter.h"
#include "fuzzinput.h"
#include "manualclock.h"
#include "mqttbridge.h"
#include "recordingport.h"
#include "rotationservice.h"
#include "sentframes.h"
#include "tolvar/controlcm.h"
#include "tolvar/error.h"

namespace {

const QString kTopic = QStringLiteral("rotavue/fuzz");
const QString kDriveway = QStringLiteral("frigate/driveway/motion");
const QString kPorch = QStringLiteral("zigbee2mqtt/Porch sensor");
// Only ever handed to the fakes: the port records, the lookup answers.
const QString kAdapter = QStringLiteral("/nonexistent/fuzz-adapter");
constexpr char kLampHouse = 'B';
constexpr int kLight = 5;
constexpr int kSwitch = 7;

// Cameras A1 to A4, alerts on A3 (of the range) and A6 (beside it); the
// lamps in house B, so that no dim can reach a camera.
BridgeConfig bridgeConfig() {
    BridgeConfig c;
    c.host = QStringLiteral("broker.invalid");
    c.clientId = QStringLiteral("rotavued-fuzz");
    c.topic = kTopic;
    c.units = {BridgeUnit{QStringLiteral("B"), kLight, true, QStringLiteral("Hall lamp")},
               BridgeUnit{QStringLiteral("B"), kSwitch, false, QStringLiteral("Fan")}};
    c.alerts.holdMs = 3000;
    c.alerts.minShowMs = 1000;
    c.alerts.sources = {
        AlertSource{QStringLiteral("A"), 3, kDriveway, {}, 1},
        AlertSource{QStringLiteral("A"), 6, kPorch, QStringLiteral("occupancy"), 2}};
    c.file = QStringLiteral("/etc/xdg/rotavue/rotavued.conf");
    return c;
}

ServiceConfig serviceConfig() {
    ServiceConfig c;
    c.devicePath = kAdapter;
    c.intervalMs = 5000;
    c.houseCode = QStringLiteral("A");
    c.startText = QStringLiteral("1");
    c.endText = QStringLiteral("4");
    c.alertCameras = {3, 6};
    return c;
}

PortLookup lookup() {
    return PortLookup{[](const QString& device) {
                          if (device != kAdapter)
                              throw tolvar::Error(ENOENT, device.toStdString() + ": no such file");
                          return 2;
                      },
                      [](int number) { return number == 2 ? kAdapter : QString(); },
                      [](const QString& device) { return device; }};
}

const QStringList& ownTopics() {
    static const QStringList topics = {
        kTopic + QStringLiteral("/B5/set"),
        kTopic + QStringLiteral("/B7/set"),
        kTopic + QStringLiteral("/A5/set"),
        kTopic + QStringLiteral("/rotation/set"),
        kTopic + QStringLiteral("/rotation/camera/set"),
        kTopic + QStringLiteral("/rotation/seconds/set"),
        kTopic + QStringLiteral("/rotation/alert"),
        kDriveway,
        kPorch,
        QStringLiteral("homeassistant/status"),
        kTopic + QStringLiteral("/B5/state"),
        QStringLiteral("homeassistant/light/rotavued-fuzz/B9/config"),
        kTopic + QStringLiteral("/b5/set"),
    };
    return topics;
}
// The entries after the table.
constexpr int kMoveClock = 13;
constexpr int kTopicOfOurs = 14;  // the input's own, under the bridge's topic
constexpr int kAnyTopic = 15;

// Counts the line changes as they happen: the whole record is copied only once.
class CountingPort : public fakes::RecordingPort {
public:
    using RecordingPort::RecordingPort;
    void setDTREnable(bool enable) override {
        RecordingPort::setDTREnable(enable);
        ++m_changes;
    }
    void setRTSEnable(bool enable) override {
        RecordingPort::setRTSEnable(enable);
        ++m_changes;
    }
    std::size_t lineChanges() const { return m_changes; }

private:
    std::atomic<std::size_t> m_changes = 0;
};

// rotavued's own event loop (servicemain.cpp), made once and kept: Qt allows one a process.
void application() {
    static int argc = 1;
    static char name[] = "bridge_fuzz";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance()) return;
    qputenv("QT_NO_GLIB", "1");
    new QCoreApplication(argc, argv);
}

bool isControl(QChar c) {
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

class Run {
public:
    Run() : service(serviceConfig(), engine, log, lookup(), clock) {
        service.rotation().setAlertTimes(config.alerts.holdMs, config.alerts.minShowMs);
    }

    void message(const QString& topic, const QByteArray& payload, bool retained) {
        settle();
        const std::size_t wireBefore = port.lineChanges();
        const qsizetype logBefore = logText.size();
        emit bridge.client().message(topic, payload, retained);
        settle();
        const QString logged = logText.mid(logBefore);
        const QStringList lines = logged.split(u'\n', Qt::SkipEmptyParts);
        const bool saidIgnored = logged.startsWith(QStringLiteral("mqtt: ignored ")) ||
                                 logged.contains(QStringLiteral("\nmqtt: ignored "));
        const std::string shown =
            (topic + u' ' + QString::fromUtf8(payload.left(64))).toStdString();

        const QString prefix = kTopic + u'/';
        const bool alertTopic = topic == kDriveway || topic == kPorch;
        const bool commandTopic = topic.startsWith(prefix) &&
                                  !topic.mid(prefix.size()).endsWith(QStringLiteral("/state"));
        const bool oversized = payload.size() > MqttBridge::kMaxPayload;
        const bool mustIgnore =
            ((commandTopic || alertTopic) && oversized) ||
            (commandTopic && retained && topic.endsWith(QStringLiteral("/set")));
        // A recorder's retained state is of the past; the rest is no command.
        const bool mustSendNothing = mustIgnore || saidIgnored || oversized ||
                                     (alertTopic && retained) || (!commandTopic && !alertTopic);

        if (mustIgnore || saidIgnored) {
            fuzz::require(lines.size() == 1 && saidIgnored,
                          "an ignored message writes one log line, \"mqtt: ignored ...\"",
                          shown + " -> " + logged.toStdString());
        }
        if (mustSendNothing) {
            fuzz::require(port.lineChanges() == wireBefore, "a message ignored sends nothing",
                          shown);
        }
    }

    void moveClock(qint64 ms) {
        fuzz::require(fakes::runFor(clock, service.transmitter(), ms),
                      "the transmitter finishes what it is handed");
    }

    // The wire as a whole, and the log, once everything has gone out.
    void checkEnd() {
        settle();
        // Any unit of the cameras' house: an alert may bring any of them.
        const std::string twoOn = fakes::twoCamerasOn(port, 'A', 1, 16);
        fuzz::require(twoOn.empty(), "never two cameras on", twoOn);
        std::map<char, int> addressed;
        for (const wire::Send& send : fakes::sends(port)) {
            const auto command = send.command();
            fuzz::require(command.has_value(), "every send on the wire is a whole command",
                          send.frameText());
            if (command->kind == wire::Command::Kind::On ||
                command->kind == wire::Command::Kind::Off) {
                addressed[command->house] = command->unit;
                continue;
            }
            // A dim or bright names no unit: the one addressed last in its house takes it.
            const auto last = addressed.find(command->house);
            fuzz::require(last != addressed.end(),
                          "a dim or bright follows a frame that addressed a unit of its house",
                          command->text());
            fuzz::require(command->house == kLampHouse && last->second == kLight,
                          "a dim or bright goes to the lamp addressed last in its house",
                          command->text() + " after unit " + std::to_string(last->second));
        }
        for (const QString& line : logText.split(u'\n')) {
            for (const QChar c : line) {
                fuzz::require(!isControl(c), "no log line holds a control character",
                              line.toStdString());
            }
        }
    }

    void launch() {
        service.launch();
        settle();
    }

private:
    void settle() {
        fuzz::require(fakes::settle(service.transmitter()),
                      "the transmitter finishes what it is handed");
    }

    fakes::FakeCounter counter{0, 625};  // a pulse takes two reads
    CountingPort port{counter};
    tolvar::controlcm engine{port, counter};
    QString logText;
    QTextStream log{&logText};
    fakes::ManualClock clock;
    BridgeConfig config = bridgeConfig();
    RotationService service;
    // After the service, so that it goes first, as in rotavued.
    MqttBridge bridge{config, service.rotation(), service, log};
};

QString topicText(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    application();
    fuzz::Input input(data, size);
    Run run;
    // Started as rotavued starts, or with --stopped.
    if (input.byte() & 1) run.launch();
    // A bound on the time one input takes: a minute of the rotation's.
    qint64 clockLeft = 60000;
    for (int messages = 0; messages < 48 && !input.empty(); ++messages) {
        const std::uint8_t head = input.byte();
        const int entry = head & 0x0F;
        if (entry == kMoveClock) {
            const qint64 ms = std::min<qint64>(clockLeft, input.byte() * 100);
            clockLeft -= ms;
            run.moveClock(ms);
            continue;
        }
        QString topic;
        if (entry == kTopicOfOurs) {
            topic = kTopic + u'/' + topicText(input.bytes(input.byte() % 48));
        } else if (entry == kAnyTopic) {
            topic = topicText(input.bytes(input.byte() % 64));
        } else {
            topic = ownTopics().at(entry);
        }
        const bool retained = head & 0x10;
        const std::string_view bytes = input.bytes(input.byte());
        QByteArray payload(bytes.data(), static_cast<qsizetype>(bytes.size()));
        // Then spaces, which a command's trimming would take away.
        if (head & 0x20) payload.append(MqttBridge::kMaxPayload + 1 - payload.size(), ' ');
        run.message(topic, payload, retained);
    }
    run.checkEnd();
    return 0;
}
