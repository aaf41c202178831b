#pragma once

// The rotation on MQTT: its state (rotation/state, retained), the
// transmitter's (transmitter: offline while the adapter is lost), each
// camera it switched on (rotation/switched, an event), and the commands that
// steer it (rotation/set, rotation/camera/set, rotation/seconds/set).

#include <QByteArray>
#include <QObject>
#include <QString>

#include "bridgecontext.h"

class RotationController;
class RotationFrontEnd;
struct RotationEvent;
struct RotationSnapshot;

class RotationTopics : public QObject {
    Q_OBJECT

public:
    // `frontEnd` starts and stops `rotation` as the service's options say.
    RotationTopics(BridgeContext context, RotationController& rotation, RotationFrontEnd& frontEnd,
                   QObject* parent = nullptr);

    // Published again whatever was published last.
    void publishTransmitter(const RotationSnapshot& now, bool always);
    void publishState(const RotationSnapshot& now, bool always);
    // A command on `rest` (the topic under ours): false when it is none of these.
    bool command(const QString& topic, const QString& rest, const QString& payload);

    static QByteArray stateJson(const RotationSnapshot& now);

private:
    void publishSwitched(const RotationEvent& switched);
    void rotationCommand(const QString& topic, const QString& payload);
    void showCamera(const QString& topic, const QString& payload);
    void setSeconds(const QString& topic, const QString& payload);

    BridgeContext m_context;
    RotationController& m_rotation;
    RotationFrontEnd& m_frontEnd;
    QByteArray m_publishedState;
    QByteArray m_publishedTransmitter;
};
