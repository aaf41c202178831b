#pragma once

// rotavued.conf's [alerts]: how long an alert holds its camera, the least it
// shows one, and the recorders' and sensors' topics that raise alerts for
// each camera. The hold and the minimum serve alerts from the bus as well.

#include <QString>
#include <optional>
#include <vector>

#include "conffile.h"

// "A3 = frigate/driveway/motion" (the payload is the state) or
// "A4 = zigbee2mqtt/Porch sensor | occupancy" (a JSON object, the state under the key).
struct AlertSource {
    QString house;  // "A" to "P"
    int unit = 0;   // 1 to 16
    QString topic;
    QString key;  // "" when the payload itself is the state
    int line = 0;
    QString code() const { return house + QString::number(unit); }
    // Tells one source of a camera's state from another.
    QString id() const { return key.isEmpty() ? topic : topic + QStringLiteral(" | ") + key; }
};

struct AlertsConfig {
    int holdMs = 30000;
    int minShowMs = 5000;
    std::vector<AlertSource> sources;
};

// Reads [alerts] into `config`: none, or the line at fault and what is
// wrong with it ("key = value: what is accepted").
std::optional<ConfFault> readAlertsSection(const ConfSection& section, AlertsConfig& config);
