#include "mqttbridge.h"

#include "rotationcontroller.h"
#include "serviceconf.h"

namespace {

const QByteArray kOnline = "online";
const QByteArray kOffline = "offline";

}  // namespace

MqttBridge::MqttBridge(BridgeConfig config, RotationController& rotation,
                       RotationFrontEnd& frontEnd, QTextStream& log, QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_log(log),
      m_client(m_config, m_config.topic + QStringLiteral("/status"), kOffline),
      m_context{m_config, m_client, m_log},
      m_rotation(rotation),
      m_rotationTopics(m_context, rotation, frontEnd),
      m_units(m_context, rotation),
      m_alerts(m_context, rotation),
      m_discovery(m_context, RotationRange{rotation.houseCode().toUpper(), rotation.firstUnit(),
                                           rotation.lastUnit()}) {
    connect(&m_discovery, &DiscoveryTopics::republish, this, &MqttBridge::publishAll);
    connect(&m_client, &MqttClient::connected, this, &MqttBridge::connected);
    connect(&m_client, &MqttClient::message, this, &MqttBridge::received);
    connect(&m_client, &MqttClient::logLine, this,
            [this](const QString& line) { m_log.line(line); });
    connect(&m_client, &MqttClient::statusChanged, this, &MqttBridge::statusChanged);
}

QString MqttBridge::start() { return m_client.start(); }

void MqttBridge::showVideo(VideoFeed& feed, const VideoOffer& offer, int publishEveryMs) {
    m_images = std::make_unique<ImageTopics>(m_context, m_rotation, feed, publishEveryMs);
    m_discovery.offerVideo(RotationRange{m_rotation.houseCode().toUpper(), m_rotation.firstUnit(),
                                         m_rotation.lastUnit()},
                           offer);
}

void MqttBridge::finish() {
    m_discovery.stop();
    m_client.finish(topic(QStringLiteral("status")), kOffline);
}

void MqttBridge::connected() {
    for (const QString& filter : bridgeSubscriptions(m_config)) m_client.subscribe(filter);
    for (const QString& alertTopic : m_alerts.sourceTopics()) m_client.subscribe(alertTopic);
    // On the next turn of the event loop: the library resends, once this
    // returns, what the broker had not acknowledged before the connection
    // dropped, and a state of then must not land after the state of now.
    QTimer::singleShot(0, this, &MqttBridge::publishAll);
}

void MqttBridge::publishAll() {
    m_client.publish(topic(QStringLiteral("status")), kOnline, true);
    const RotationSnapshot now = m_rotation.snapshot();
    m_rotationTopics.publishTransmitter(now, true);
    m_discovery.publishAll();
    m_rotationTopics.publishState(now, true);
    m_units.publishAll();
    if (m_images) m_images->publishAll();
}

void MqttBridge::received(const QString& topic, const QByteArray& payload, bool retained) {
    if (m_alerts.isSource(topic)) return m_alerts.fromSource(topic, payload, retained);
    if (m_discovery.received(topic, payload, retained)) return;
    const QString prefix = m_config.topic + u'/';
    if (!topic.startsWith(prefix)) return;
    const QString rest = topic.mid(prefix.size());
    if (rest.endsWith(QStringLiteral("/state"))) {
        // What was last told before a restart, kept by the broker.
        if (retained) m_units.adoptState(unitCodeOf(rest.chopped(6)), payload);
        return;
    }
    if (payload.size() > kMaxPayload) {
        m_log.ignored(
            topic, QStringLiteral("%1 bytes, more than %2").arg(payload.size()).arg(kMaxPayload));
        return;
    }
    // Commands are for now: one the broker kept from long ago is not replayed.
    if (retained) {
        m_log.ignored(topic, QStringLiteral("a retained command is not acted on"));
        return;
    }
    const QString text = QString::fromUtf8(payload).trimmed();
    if (m_rotationTopics.command(topic, rest, text)) return;
    if (rest == QLatin1String("rotation/alert")) return m_alerts.message(topic, payload);
    if (rest.endsWith(QStringLiteral("/set"))) {
        const QString code = unitCodeOf(rest.chopped(4));
        if (m_units.has(code)) return m_units.command(topic, code, payload);
        return m_log.ignored(topic,
                             QStringLiteral("not a unit of [units] in %1").arg(m_config.file));
    }
}
