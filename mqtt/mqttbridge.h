#pragma once

// rotavued on MQTT: the rotation's state and controls, and a light or switch
// for each lamp and appliance of rotavued.conf, under one topic, with
// Home Assistant's discovery. Commands reach the wire through the rotation's
// one door to the transmitter, queued between the rotation's own; the broker
// is never waited for.

#include <QObject>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <map>
#include <optional>
#include <set>

#include "assumedstates.h"
#include "discovery.h"
#include "mqttclient.h"
#include "refusal.h"
#include "serviceconf.h"
#include "x10/x10.h"

class RotationController;
class RotationFrontEnd;
struct RotationEvent;
struct RotationSnapshot;

class MqttBridge : public QObject {
    Q_OBJECT

public:
    // Longer payloads are ignored: every command we take is a few bytes.
    static constexpr int kMaxPayload = 256;

    // `frontEnd` starts and stops `rotation` as the service's options say.
    MqttBridge(BridgeConfig config, RotationController& rotation, RotationFrontEnd& frontEnd,
               QTextStream& log, QObject* parent = nullptr);

    // Starts connecting: "" or why the connection settings cannot be used.
    QString start();
    // "offline" and a goodbye, for a clean exit.
    void finish();

    QString status() const { return m_client.status(); }
    MqttClient& client() { return m_client; }
    // Home Assistant's birth message is answered after a random delay in
    // [min, max] ms, so a restart of the hub is not met by every device at once.
    void setRepublishDelay(int minMs, int maxMs);
    QTimer& republishTimer() { return m_republish; }

    // The topics we answer and publish, under the configured topic.
    QString topic(const QString& suffix) const { return m_config.topic + u'/' + suffix; }

signals:
    void statusChanged(const QString& status);

private:
    void connected();
    void received(const QString& topic, const QByteArray& payload, bool retained);
    void publishAll();
    void publishRotationState(const RotationSnapshot& now, bool always);
    void publishUnitState(const QString& code);
    // <topic>/transmitter: online, or offline while the adapter is lost.
    void publishTransmitter(const RotationSnapshot& now, bool always);
    static QByteArray rotationState(const RotationSnapshot& now);
    void followed(const RotationEvent& event);
    void transmitted(const x10::UnitCommand& command);
    // rotation/switched: each camera that went on, the one before, and why.
    void publishSwitched(const RotationEvent& switched);
    // A message on a topic of [alerts]; on rotation/alert.
    void alertFromSource(const QString& topic, const QByteArray& payload, bool retained);
    void alertMessage(const QString& topic, const QByteArray& payload);
    void removeStaleConfig(const QString& topic, const QByteArray& payload);
    void adoptState(const QString& code, const QByteArray& payload);

    void rotationCommand(const QString& topic, const QString& payload);
    void showCamera(const QString& topic, const QString& payload);
    void setSeconds(const QString& topic, const QString& payload);
    void unitCommand(const QString& topic, const QString& code, const QByteArray& payload);
    // A unit's command as it came: where it should end up.
    struct UnitRequest {
        QString topic;
        bool on = false;
        std::optional<int> brightness;
    };
    // Plans the command from where the unit is believed to be, and sends it.
    void carryOut(const UnitRequest& request, const BridgeUnit& unit);
    // Sends a unit's plan as one request, its state published once it is out.
    // `selecting` goes instead should another unit of the house be addressed
    // before it goes out.
    void sendPlan(const QString& topic, const BridgeUnit& unit,
                  const std::vector<x10::UnitCommand>& plan,
                  const std::vector<x10::UnitCommand>& selecting);

    // One log line for a message that is not acted on; nothing is sent.
    void ignore(const QString& topic, const QString& why);
    // A command the rotation refused, `what` its topic (and payload): the
    // line names the refusal's kind, so that a reader of the log tells a
    // wrong command from a moment, a port or a wire that stood in its way.
    void refused(const QString& what, const Refusal& why);
    void logLine(const QString& line);

    BridgeConfig m_config;
    RotationController& m_rotation;
    RotationFrontEnd& m_frontEnd;
    QTextStream& m_log;
    MqttClient m_client;
    AssumedStates m_states;
    std::vector<DiscoveryMessage> m_discovery;
    std::set<QString> m_discoveryTopics;
    QByteArray m_publishedRotation;
    QByteArray m_publishedTransmitter;
    std::set<QString> m_alertTopics;  // of [alerts]
    // Units with a plan on its way, each with the command that came meanwhile
    // (the latest): their state is published once the last plan is out, never
    // a level the lamp passes through.
    std::map<QString, std::optional<UnitRequest>> m_planning;
    QTimer m_republish;
    int m_republishMinMs = 1000;
    int m_republishMaxMs = 5000;
};
