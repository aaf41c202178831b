#include "discoverytopics.h"

#include <QRandomGenerator>

#include "rotavue/version.h"

namespace {

const QByteArray kOnline = "online";

}  // namespace

DiscoveryTopics::DiscoveryTopics(BridgeContext context, const RotationRange& rotation,
                                 QObject* parent)
    : QObject(parent), m_context(context) {
    if (m_context.config.discovery) {
        m_messages = discoveryMessages(m_context.config, rotation, QStringLiteral(ROTAVUE_VERSION));
        for (const DiscoveryMessage& message : m_messages) m_topics.insert(message.topic);
    }
    m_republish.setSingleShot(true);
    connect(&m_republish, &QTimer::timeout, this, &DiscoveryTopics::republish);
}

void DiscoveryTopics::offerVideo(const RotationRange& rotation, const VideoOffer& video) {
    if (!m_context.config.discovery) return;
    m_messages =
        discoveryMessages(m_context.config, rotation, QStringLiteral(ROTAVUE_VERSION), video);
    for (const DiscoveryMessage& message : m_messages) m_topics.insert(message.topic);
}

void DiscoveryTopics::setRepublishDelay(int minMs, int maxMs) {
    m_republishMinMs = minMs;
    m_republishMaxMs = maxMs;
}

void DiscoveryTopics::publishAll() {
    for (const DiscoveryMessage& message : m_messages)
        m_context.client.publish(message.topic, message.payload, true);
}

bool DiscoveryTopics::received(const QString& topic, const QByteArray& payload, bool retained) {
    const BridgeConfig& config = m_context.config;
    if (!config.discovery) return false;
    if (topic == config.discoveryPrefix + QStringLiteral("/status")) {
        // A birth message the broker kept is not a return: everything was
        // published on connecting anyway.
        if (payload == kOnline && !retained && !m_republish.isActive()) {
            m_republish.start(static_cast<int>(
                QRandomGenerator::global()->bounded(m_republishMinMs, m_republishMaxMs + 1)));
        }
        return true;
    }
    if (topic.startsWith(config.discoveryPrefix + u'/') &&
        topic.endsWith(QStringLiteral("/config"))) {
        if (retained) removeStaleConfig(topic, payload);
        return true;
    }
    return false;
}

void DiscoveryTopics::removeStaleConfig(const QString& topic, const QByteArray& payload) {
    if (payload.isEmpty() || m_topics.count(topic)) return;
    // A unit taken out of [units], or one that changed from light to switch.
    if (m_context.client.publish(topic, QByteArray(), true))
        m_context.log.line(QStringLiteral("mqtt: removed %1 from Home Assistant").arg(topic));
}
