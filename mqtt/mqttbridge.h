#pragma once

// rotavued's MQTT bridge: the connection, what it subscribes to, and which
// topic family each message is for. The families do the work: the rotation's
// topics (rotationtopics.h), the units' (unittopics.h), the alerts'
// (alerttopics.h) and Home Assistant's discovery (discoverytopics.h).

#include <QObject>
#include <QTextStream>
#include <QTimer>
#include <memory>

#include "alerttopics.h"
#include "bridgecontext.h"
#include "discoverytopics.h"
#include "imagetopics.h"
#include "mqttclient.h"
#include "rotationtopics.h"
#include "serviceconf.h"
#include "unittopics.h"

class RotationController;
class RotationFrontEnd;

class MqttBridge : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxPayload = ::kMaxPayload;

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
    void setRepublishDelay(int minMs, int maxMs) { m_discovery.setRepublishDelay(minMs, maxMs); }
    QTimer& republishTimer() { return m_discovery.republishTimer(); }

    // The topics we answer and publish, under the configured topic.
    QString topic(const QString& suffix) const { return m_context.topic(suffix); }

    // The cameras' pictures and the capture's state too, before start().
    void showVideo(VideoFeed& feed, const VideoOffer& offer, int publishEveryMs);

signals:
    void statusChanged(const QString& status);

private:
    void connected();
    void received(const QString& topic, const QByteArray& payload, bool retained);
    void publishAll();

    BridgeConfig m_config;
    BridgeLog m_log;
    MqttClient m_client;
    BridgeContext m_context;
    RotationController& m_rotation;
    RotationTopics m_rotationTopics;
    UnitTopics m_units;
    AlertTopics m_alerts;
    DiscoveryTopics m_discovery;
    std::unique_ptr<ImageTopics> m_images;
};
