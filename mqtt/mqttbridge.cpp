#include "mqttbridge.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>

#include "alertinput.h"
#include "beginchecks.h"
#include "rotationcontroller.h"
#include "rotationfrontend.h"
#include "rotavue/version.h"
#include "transmitter.h"
#include "x10/x10.h"

namespace {

const QByteArray kOnline = "online";
const QByteArray kOffline = "offline";

}  // namespace

MqttBridge::MqttBridge(BridgeConfig config, RotationController& rotation,
                       RotationFrontEnd& frontEnd, QTextStream& log, QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_rotation(rotation),
      m_frontEnd(frontEnd),
      m_log(log),
      m_client(m_config, m_config.topic + QStringLiteral("/status"), kOffline),
      m_states(m_config.units) {
    if (m_config.discovery) {
        m_discovery = discoveryMessages(m_config,
                                        RotationRange{rotation.houseCode().toUpper(),
                                                      rotation.firstUnit(), rotation.lastUnit()},
                                        QStringLiteral(ROTAVUE_VERSION));
        for (const DiscoveryMessage& message : m_discovery) m_discoveryTopics.insert(message.topic);
    }
    m_republish.setSingleShot(true);
    connect(&m_republish, &QTimer::timeout, this, &MqttBridge::publishAll);
    connect(&m_client, &MqttClient::connected, this, &MqttBridge::connected);
    connect(&m_client, &MqttClient::message, this, &MqttBridge::received);
    connect(&m_client, &MqttClient::logLine, this, &MqttBridge::logLine);
    connect(&m_client, &MqttClient::statusChanged, this, &MqttBridge::statusChanged);
    connect(&rotation, &RotationController::changed, this, [this](const RotationSnapshot& now) {
        publishRotationState(now, false);
        publishTransmitter(now, false);
    });
    connect(&rotation, &RotationController::happened, this, &MqttBridge::followed);
    for (const AlertSource& source : m_config.alerts.sources) m_alertTopics.insert(source.topic);
}

QString MqttBridge::start() { return m_client.start(); }

void MqttBridge::finish() {
    m_republish.stop();
    m_client.finish(topic(QStringLiteral("status")), kOffline);
}

void MqttBridge::setRepublishDelay(int minMs, int maxMs) {
    m_republishMinMs = minMs;
    m_republishMaxMs = maxMs;
}

// Topics and payloads come from whoever may publish to the broker: a line
// break in one must not make a log line of its own.
void MqttBridge::logLine(const QString& line) {
    QString shown;
    shown.reserve(line.size());
    for (const QChar c : line) {
        if (c.category() == QChar::Other_Control) {
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    m_log << shown << Qt::endl;
}

void MqttBridge::ignore(const QString& topic, const QString& why) {
    logLine(QStringLiteral("mqtt: ignored %1: %2").arg(topic, why));
}

void MqttBridge::refused(const QString& what, const Refusal& why) {
    if (why)
        logLine(QStringLiteral("mqtt: %1: %2 (%3)").arg(what, why.text, refusalKindName(why.kind)));
}

void MqttBridge::connected() {
    for (const QString& filter : bridgeSubscriptions(m_config)) m_client.subscribe(filter);
    for (const QString& alertTopic : m_alertTopics) m_client.subscribe(alertTopic);
    // On the next turn of the event loop: the library resends, once this
    // returns, what the broker had not acknowledged before the connection
    // dropped, and a state of then must not land after the state of now.
    QTimer::singleShot(0, this, &MqttBridge::publishAll);
}

void MqttBridge::publishAll() {
    m_client.publish(topic(QStringLiteral("status")), kOnline, true);
    const RotationSnapshot now = m_rotation.snapshot();
    publishTransmitter(now, true);
    for (const DiscoveryMessage& message : m_discovery)
        m_client.publish(message.topic, message.payload, true);
    publishRotationState(now, true);
    for (const BridgeUnit& unit : m_config.units) publishUnitState(unit.code());
}

QByteArray MqttBridge::rotationState(const RotationSnapshot& now) {
    // No camera on (between an Off and the next On) is null, which Home
    // Assistant's sensor and select read as no value; "" would be a value.
    auto orNull = [](const QString& text) {
        return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
    };
    const qint64 nextOn = now.nextOnMs();
    QJsonObject state{{QStringLiteral("state"), now.stateName()},
                      {QStringLiteral("camera"), orNull(now.camera.name())},
                      {QStringLiteral("next"), orNull(now.next().name())},
                      {QStringLiteral("next_switch"),
                       // UTC as "...Z" on every Qt: a QTimeZone of UTC prints "+00:00" on 6.4.
                       nextOn ? QJsonValue(QDateTime::fromMSecsSinceEpoch(nextOn).toUTC().toString(
                                    Qt::ISODateWithMs))
                              : QJsonValue(QJsonValue::Null)},
                      {QStringLiteral("seconds"), now.seconds},
                      {QStringLiteral("alert"), orNull(now.alert().name())},
                      {QStringLiteral("reason"), orNull(now.reason)}};
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

void MqttBridge::publishRotationState(const RotationSnapshot& now, bool always) {
    const QByteArray state = rotationState(now);
    if (!always && state == m_publishedRotation) return;
    if (m_client.publish(topic(QStringLiteral("rotation/state")), state, true))
        m_publishedRotation = state;
}

void MqttBridge::publishTransmitter(const RotationSnapshot& now, bool always) {
    // Offline while the service waits for a lost adapter: nothing it is told goes out.
    const QByteArray state = now.state == RotationState::Waiting ? kOffline : kOnline;
    if (!always && state == m_publishedTransmitter) return;
    if (m_client.publish(topic(QStringLiteral("transmitter")), state, true))
        m_publishedTransmitter = state;
}

void MqttBridge::publishUnitState(const QString& code) {
    const QByteArray state = m_states.json(code);
    if (!state.isEmpty()) m_client.publish(topic(code + QStringLiteral("/state")), state, true);
}

void MqttBridge::followed(const RotationEvent& event) {
    if (event.kind == RotationEvent::Kind::CommandSent) transmitted(event.command);
    // A camera another program switched on is that unit's state, not a cut of the rotation's.
    if (event.kind == RotationEvent::Kind::CameraOn && event.reason != QLatin1String("request"))
        publishSwitched(event);
}

void MqttBridge::transmitted(const x10::UnitCommand& command) {
    const QString code = m_states.apply(command);
    if (!code.isEmpty() && !m_planning.count(code)) publishUnitState(code);
}

void MqttBridge::publishSwitched(const RotationEvent& switched) {
    const QJsonObject event{
        {QStringLiteral("camera"), switched.camera.name()},
        {QStringLiteral("previous"),
         switched.previous ? QJsonValue(switched.previous.name()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("reason"), switched.reason},
        {QStringLiteral("at"),
         QDateTime::fromMSecsSinceEpoch(m_rotation.now()).toUTC().toString(Qt::ISODateWithMs)}};
    // An event, not a state: a late subscriber must not take an old cut for a new one.
    m_client.publish(topic(QStringLiteral("rotation/switched")),
                     QJsonDocument(event).toJson(QJsonDocument::Compact), false);
}

void MqttBridge::alertFromSource(const QString& topic, const QByteArray& payload, bool retained) {
    if (payload.size() > kMaxPayload) {
        ignore(topic,
               QStringLiteral("%1 bytes, more than %2").arg(payload.size()).arg(kMaxPayload));
        return;
    }
    // A recorder that died keeps its last ON retained: a state of the past raises nothing.
    if (retained) return;
    const QString house = m_rotation.houseCode().toUpper();
    // A topic may feed several cameras: one message is one line, whatever each made of it.
    QStringList why;
    auto refuse = [&why](const QString& reason) {
        if (!why.contains(reason)) why.append(reason);
    };
    for (const AlertSource& source : m_config.alerts.sources) {
        if (source.topic != topic) continue;
        const auto on = alertStateOf(payload, source.key);
        if (!on) {
            refuse(source.key.isEmpty()
                       ? QStringLiteral("give ON or OFF, true or false, 1 or 0")
                       : QStringLiteral("give a JSON object whose %1 is true or false, "
                                        "\"ON\" or \"OFF\"")
                             .arg(source.key));
            continue;
        }
        if (source.house != house) {
            refuse(QStringLiteral("%1: the cameras are in house %2").arg(source.code(), house));
            continue;
        }
        if (const Refusal refusal = m_rotation.alertState(source.unit, source.id(), *on))
            refuse(refusal.text);
    }
    if (!why.isEmpty()) ignore(topic, why.join(QStringLiteral("; ")));
}

void MqttBridge::alertMessage(const QString& topic, const QByteArray& payload) {
    const AlertMessage alert =
        parseAlertMessage(payload, m_rotation.houseCode().toUpper(), m_rotation.firstUnit());
    if (!alert.refusal.isEmpty()) return ignore(topic, alert.refusal);
    if (const Refusal why = m_rotation.alert(alert.unit, alert.seconds)) ignore(topic, why.text);
}

void MqttBridge::received(const QString& topic, const QByteArray& payload, bool retained) {
    if (m_alertTopics.count(topic)) return alertFromSource(topic, payload, retained);
    if (m_config.discovery && topic == m_config.discoveryPrefix + QStringLiteral("/status")) {
        // A birth message the broker kept is not a return: everything was
        // published on connecting anyway.
        if (payload == kOnline && !retained && !m_republish.isActive()) {
            m_republish.start(static_cast<int>(
                QRandomGenerator::global()->bounded(m_republishMinMs, m_republishMaxMs + 1)));
        }
        return;
    }
    if (m_config.discovery && topic.startsWith(m_config.discoveryPrefix + u'/') &&
        topic.endsWith(QStringLiteral("/config"))) {
        if (retained) removeStaleConfig(topic, payload);
        return;
    }
    const QString prefix = m_config.topic + u'/';
    if (!topic.startsWith(prefix)) return;
    const QString rest = topic.mid(prefix.size());
    if (rest.endsWith(QStringLiteral("/state"))) {
        // What was last told before a restart, kept by the broker.
        if (retained) adoptState(unitCodeOf(rest.chopped(6)), payload);
        return;
    }
    if (payload.size() > kMaxPayload) {
        ignore(topic,
               QStringLiteral("%1 bytes, more than %2").arg(payload.size()).arg(kMaxPayload));
        return;
    }
    // Commands are for now: one the broker kept from long ago is not replayed.
    if (retained) {
        ignore(topic, QStringLiteral("a retained command is not acted on"));
        return;
    }
    const QString text = QString::fromUtf8(payload).trimmed();
    if (rest == QLatin1String("rotation/set")) return rotationCommand(topic, text);
    if (rest == QLatin1String("rotation/camera/set")) return showCamera(topic, text);
    if (rest == QLatin1String("rotation/seconds/set")) return setSeconds(topic, text);
    if (rest == QLatin1String("rotation/alert")) return alertMessage(topic, payload);
    if (rest.endsWith(QStringLiteral("/set"))) {
        const QString code = unitCodeOf(rest.chopped(4));
        if (m_states.unit(code)) return unitCommand(topic, code, payload);
        return ignore(topic, QStringLiteral("not a unit of [units] in %1").arg(m_config.file));
    }
}

void MqttBridge::rotationCommand(const QString& topic, const QString& payload) {
    const QString what = topic + u' ' + payload;
    if (payload == QLatin1String("start")) {
        QPointer<MqttBridge> self(this);
        m_frontEnd.start([self, what](const Refusal& why) {
            if (self) self->refused(what, why);
        });
    } else if (payload == QLatin1String("stop")) {
        m_frontEnd.stop();
    } else if (payload == QLatin1String("pause")) {
        refused(what, m_rotation.pause());
    } else if (payload == QLatin1String("resume")) {
        refused(what, m_rotation.resume());
    } else if (payload == QLatin1String("next")) {
        refused(what, m_rotation.next());
    } else {
        ignore(topic, QStringLiteral("give start, stop, pause, resume or next"));
    }
}

void MqttBridge::showCamera(const QString& topic, const QString& payload) {
    const CameraChoice camera =
        cameraOf(payload, m_rotation.houseCode().toUpper(), m_rotation.firstUnit());
    if (!camera.refusal.isEmpty()) return ignore(topic, camera.refusal);
    QPointer<MqttBridge> self(this);
    const QString what = topic + u' ' + payload;
    refused(what, m_rotation.show(camera.unit, [self, what](const Refusal& why) {
        if (self) self->refused(what, why);
    }));
}

void MqttBridge::setSeconds(const QString& topic, const QString& payload) {
    const auto ms = intervalMs(payload);
    if (!ms) return ignore(topic, secondsRefusal());
    m_rotation.setIntervalNow(*ms);
}

void MqttBridge::unitCommand(const QString& topic, const QString& code, const QByteArray& payload) {
    const BridgeUnit& unit = *m_states.unit(code);
    const QString word = QString::fromUtf8(payload).trimmed();
    bool on = false;
    std::optional<int> brightness;
    if (word == QLatin1String("ON") || word == QLatin1String("OFF")) {
        on = word == QLatin1String("ON");
    } else {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
        const QJsonObject object = document.object();
        const QString state = object.value(QStringLiteral("state")).toString();
        if (!document.isObject() ||
            (state != QLatin1String("ON") && state != QLatin1String("OFF"))) {
            return ignore(
                topic,
                unit.dimmable
                    ? QStringLiteral("give ON, OFF or {\"state\":\"ON\",\"brightness\":0-255}")
                    : QStringLiteral("give ON, OFF or {\"state\":\"ON\"}"));
        }
        on = state == QLatin1String("ON");
        if (object.contains(QStringLiteral("brightness"))) {
            const QJsonValue value = object.value(QStringLiteral("brightness"));
            const double level = value.toDouble(-1);
            if (!unit.dimmable || !value.isDouble() || level < 0 || level > 255 ||
                level != static_cast<int>(level)) {
                return ignore(
                    topic, unit.dimmable
                               ? QStringLiteral("brightness is a whole number from 0 to 255")
                               : QStringLiteral("%1 is a switch: it has no brightness").arg(code));
            }
            brightness = static_cast<int>(level);
        }
    }
    // A plan on its way leaves the lamp where the next must start from: the
    // command waits for it, and a later one takes its place.
    if (const auto planning = m_planning.find(code); planning != m_planning.end()) {
        planning->second = UnitRequest{topic, on, brightness};
        return;
    }
    carryOut(UnitRequest{topic, on, brightness}, unit);
}

void MqttBridge::carryOut(const UnitRequest& request, const BridgeUnit& unit) {
    const std::vector<x10::UnitCommand> commands =
        m_states.plan(unit.code(), request.on, request.brightness);
    // Already where it was asked to be: the state says so again.
    if (commands.empty()) return publishUnitState(unit.code());
    // Should the rotation address a camera before these go out, the lamp is
    // selected again, which brings it to full: then the other plan goes.
    const std::vector<x10::UnitCommand> selecting =
        m_states.plan(unit.code(), request.on, request.brightness, true);
    sendPlan(request.topic, unit, commands, selecting);
}

void MqttBridge::sendPlan(const QString& topic, const BridgeUnit& unit,
                          const std::vector<x10::UnitCommand>& plan,
                          const std::vector<x10::UnitCommand>& selecting) {
    // One request, whole: a camera's On between the lamp's On and its Dims
    // would make the Dims dim the camera.
    std::optional<IfAddressed> ifAddressed;
    if (plan != selecting)
        ifAddressed = IfAddressed{x10::UnitCode{unit.house.at(0).toLatin1(), unit.unit}, selecting};
    const QString code = unit.code();
    // The state follows the wire once the whole plan is out, not the On on
    // its way to a lower level.
    m_planning[code].reset();
    // The rotation may outlive the bridge; its callbacks then find no one.
    QPointer<MqttBridge> self(this);
    auto done = [self, topic, code](const Refusal& failure) {
        if (!self) return;
        const auto planning = self->m_planning.find(code);
        std::optional<UnitRequest> waiting;
        if (planning != self->m_planning.end()) {
            waiting = planning->second;
            self->m_planning.erase(planning);
        }
        self->refused(topic, failure);
        if (waiting) {
            self->carryOut(*waiting, *self->m_states.unit(code));
        } else {
            self->publishUnitState(code);
        }
    };
    if (const Refusal why = m_rotation.request(plan, std::move(done), std::move(ifAddressed))) {
        m_planning.erase(code);
        refused(topic, why);
    }
}

void MqttBridge::removeStaleConfig(const QString& topic, const QByteArray& payload) {
    if (payload.isEmpty() || m_discoveryTopics.count(topic)) return;
    // A unit taken out of [units], or one that changed from light to switch.
    if (m_client.publish(topic, QByteArray(), true))
        logLine(QStringLiteral("mqtt: removed %1 from Home Assistant").arg(topic));
}

void MqttBridge::adoptState(const QString& code, const QByteArray& payload) {
    const BridgeUnit* unit = m_states.unit(code);
    if (!unit) return;
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    const QString state = object.value(QStringLiteral("state")).toString();
    if (state != QLatin1String("ON") && state != QLatin1String("OFF")) return;
    UnitState adopted;
    adopted.on = state == QLatin1String("ON");
    if (unit->dimmable && object.contains(QStringLiteral("brightness")))
        adopted.steps = AssumedStates::stepsFor(object.value(QStringLiteral("brightness")).toInt());
    m_states.adopt(code, adopted);
}
