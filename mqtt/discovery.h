#pragma once

// The configurations Home Assistant discovers the transmitter by: the
// rotation's controls on the transmitter's own device, and one device per
// lamp or appliance, reached through it. openHAB reads the same messages.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "serviceconf.h"

struct DiscoveryMessage {
    QString component;   // "light", "switch", "select", ...
    QString objectId;    // unique under the node
    QString topic;       // <prefix>/<component>/<node>/<object>/config
    QByteArray payload;  // JSON
};

// What the rotation offers, for the Camera select.
struct RotationRange {
    QString house;
    int firstUnit = 1;
    int lastUnit = 1;
};

// What the video offers: a picture of each camera, the capture's state, and
// where the server is when other computers can reach it.
struct VideoOffer {
    std::vector<QString> cameras;  // "A1", "A2", ...
    QString configurationUrl;      // "" while the server listens on loopback only
};

std::vector<DiscoveryMessage> discoveryMessages(const BridgeConfig& config,
                                                const RotationRange& rotation,
                                                const QString& version,
                                                const std::optional<VideoOffer>& video = {});
