#pragma once

// Alerts from MQTT: the recorders' and sensors' topics of [alerts], whose
// state raises and ends a camera's alert, and <topic>/rotation/alert, one
// alert for a camera. A message that raises nothing says why in one line.

#include <QByteArray>
#include <QString>
#include <set>

#include "bridgecontext.h"

class RotationController;

class AlertTopics {
public:
    AlertTopics(BridgeContext context, RotationController& rotation);

    // The topics of [alerts], to subscribe to.
    const std::set<QString>& sourceTopics() const { return m_sourceTopics; }
    bool isSource(const QString& topic) const { return m_sourceTopics.count(topic) != 0; }
    // A message on a topic of [alerts].
    void fromSource(const QString& topic, const QByteArray& payload, bool retained);
    // A message on rotation/alert.
    void message(const QString& topic, const QByteArray& payload);

private:
    BridgeContext m_context;
    RotationController& m_rotation;
    std::set<QString> m_sourceTopics;
};
