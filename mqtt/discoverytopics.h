#pragma once

// Home Assistant's discovery on the broker: one retained config per entity
// (discovery.h), published again when Home Assistant announces itself (after
// a random delay, so that a restart of the hub is not met by every device at
// once), and the configs of units no longer configured removed.

#include <QObject>
#include <QString>
#include <QTimer>
#include <set>
#include <vector>

#include "bridgecontext.h"
#include "discovery.h"

class DiscoveryTopics : public QObject {
    Q_OBJECT

public:
    DiscoveryTopics(BridgeContext context, const RotationRange& rotation,
                    QObject* parent = nullptr);

    // The video's entities too, from the next publishAll() on.
    void offerVideo(const RotationRange& rotation, const VideoOffer& video);
    void publishAll();
    // A message under the discovery prefix: false when it is none of ours
    // (Home Assistant's status, or a config).
    bool received(const QString& topic, const QByteArray& payload, bool retained);

    // Home Assistant's birth message is answered after a random delay in
    // [min, max] ms.
    void setRepublishDelay(int minMs, int maxMs);
    QTimer& republishTimer() { return m_republish; }
    void stop() { m_republish.stop(); }

signals:
    // Home Assistant is back: everything is to be published again.
    void republish();

private:
    void removeStaleConfig(const QString& topic, const QByteArray& payload);

    BridgeContext m_context;
    std::vector<DiscoveryMessage> m_messages;
    std::set<QString> m_topics;
    QTimer m_republish;
    int m_republishMinMs = 1000;
    int m_republishMaxMs = 5000;
};
