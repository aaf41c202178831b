#include "rotationtopics.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "alertinput.h"
#include "beginchecks.h"
#include "rotationcontroller.h"
#include "rotationfrontend.h"

namespace {

const QByteArray kOnline = "online";
const QByteArray kOffline = "offline";

}  // namespace

RotationTopics::RotationTopics(BridgeContext context, RotationController& rotation,
                               RotationFrontEnd& frontEnd, QObject* parent)
    : QObject(parent), m_context(context), m_rotation(rotation), m_frontEnd(frontEnd) {
    connect(&rotation, &RotationController::changed, this, [this](const RotationSnapshot& now) {
        publishState(now, false);
        publishTransmitter(now, false);
    });
    // A camera another program switched on is that unit's state, not a cut of the rotation's.
    connect(&rotation, &RotationController::happened, this, [this](const RotationEvent& event) {
        if (event.kind == RotationEvent::Kind::CameraOn && event.reason != QLatin1String("request"))
            publishSwitched(event);
    });
}

bool RotationTopics::command(const QString& topic, const QString& rest, const QString& payload) {
    if (rest == QLatin1String("rotation/set")) {
        rotationCommand(topic, payload);
    } else if (rest == QLatin1String("rotation/camera/set")) {
        showCamera(topic, payload);
    } else if (rest == QLatin1String("rotation/seconds/set")) {
        setSeconds(topic, payload);
    } else {
        return false;
    }
    return true;
}

QByteArray RotationTopics::stateJson(const RotationSnapshot& now) {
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

void RotationTopics::publishState(const RotationSnapshot& now, bool always) {
    const QByteArray state = stateJson(now);
    if (!always && state == m_publishedState) return;
    if (m_context.client.publish(m_context.topic(QStringLiteral("rotation/state")), state, true))
        m_publishedState = state;
}

void RotationTopics::publishTransmitter(const RotationSnapshot& now, bool always) {
    // Offline while the service waits for a lost adapter: nothing it is told goes out.
    const QByteArray state = now.state == RotationState::Waiting ? kOffline : kOnline;
    if (!always && state == m_publishedTransmitter) return;
    if (m_context.client.publish(m_context.topic(QStringLiteral("transmitter")), state, true))
        m_publishedTransmitter = state;
}

void RotationTopics::publishSwitched(const RotationEvent& switched) {
    const QJsonObject event{
        {QStringLiteral("camera"), switched.camera.name()},
        {QStringLiteral("previous"),
         switched.previous ? QJsonValue(switched.previous.name()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("reason"), switched.reason},
        {QStringLiteral("at"),
         QDateTime::fromMSecsSinceEpoch(m_rotation.now()).toUTC().toString(Qt::ISODateWithMs)}};
    // An event, not a state: a late subscriber must not take an old cut for a new one.
    m_context.client.publish(m_context.topic(QStringLiteral("rotation/switched")),
                             QJsonDocument(event).toJson(QJsonDocument::Compact), false);
}

void RotationTopics::rotationCommand(const QString& topic, const QString& payload) {
    const QString what = topic + u' ' + payload;
    if (payload == QLatin1String("start")) {
        QPointer<RotationTopics> self(this);
        m_frontEnd.start([self, what](const Refusal& why) {
            if (self) self->m_context.log.refused(what, why);
        });
    } else if (payload == QLatin1String("stop")) {
        m_frontEnd.stop();
    } else if (payload == QLatin1String("pause")) {
        m_context.log.refused(what, m_rotation.pause());
    } else if (payload == QLatin1String("resume")) {
        m_context.log.refused(what, m_rotation.resume());
    } else if (payload == QLatin1String("next")) {
        m_context.log.refused(what, m_rotation.next());
    } else {
        m_context.log.ignored(topic, QStringLiteral("give start, stop, pause, resume or next"));
    }
}

void RotationTopics::showCamera(const QString& topic, const QString& payload) {
    const CameraChoice camera =
        cameraOf(payload, m_rotation.houseCode().toUpper(), m_rotation.firstUnit());
    if (!camera.refusal.isEmpty()) return m_context.log.ignored(topic, camera.refusal);
    QPointer<RotationTopics> self(this);
    const QString what = topic + u' ' + payload;
    m_context.log.refused(what, m_rotation.show(camera.unit, [self, what](const Refusal& why) {
        if (self) self->m_context.log.refused(what, why);
    }));
}

void RotationTopics::setSeconds(const QString& topic, const QString& payload) {
    const auto ms = intervalMs(payload);
    if (!ms) return m_context.log.ignored(topic, secondsRefusal());
    m_rotation.setIntervalNow(*ms);
}
