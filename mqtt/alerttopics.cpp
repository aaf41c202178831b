#include "alerttopics.h"

#include <QStringList>

#include "alertinput.h"
#include "rotationcontroller.h"

AlertTopics::AlertTopics(BridgeContext context, RotationController& rotation)
    : m_context(context), m_rotation(rotation) {
    for (const AlertSource& source : m_context.config.alerts.sources)
        m_sourceTopics.insert(source.topic);
}

void AlertTopics::fromSource(const QString& topic, const QByteArray& payload, bool retained) {
    if (payload.size() > kMaxPayload) {
        m_context.log.ignored(
            topic, QStringLiteral("%1 bytes, more than %2").arg(payload.size()).arg(kMaxPayload));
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
    for (const AlertSource& source : m_context.config.alerts.sources) {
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
    if (!why.isEmpty()) m_context.log.ignored(topic, why.join(QStringLiteral("; ")));
}

void AlertTopics::message(const QString& topic, const QByteArray& payload) {
    const AlertMessage alert =
        parseAlertMessage(payload, m_rotation.houseCode().toUpper(), m_rotation.firstUnit());
    if (!alert.refusal.isEmpty()) return m_context.log.ignored(topic, alert.refusal);
    if (const Refusal why = m_rotation.alert(alert.unit, alert.seconds))
        m_context.log.ignored(topic, why.text);
}
