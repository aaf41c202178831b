#pragma once

// What raises an alert over MQTT: the lines of rotavued.conf's [alerts], the
// payloads of the recorders' and sensors' own topics, and the messages of
// <topic>/rotation/alert. Every text is checked here; the bridge only acts.

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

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

// A line of [alerts] as the file has it.
struct AlertsLine {
    QString key;
    QString value;
    int line = 0;
};

// A topic as rotavued.conf gives one (ours or another program's): levels of
// any text but the wildcards, none empty, not a reserved $ topic, at most
// 200 characters.
bool isPlainTopic(const QString& topic);

// Reads the lines of [alerts] into `config`: none, or the line at fault and
// what is wrong with it ("key = value: what is accepted").
std::optional<std::pair<int, QString>> readAlertsSection(const std::vector<AlertsLine>& lines,
                                                         AlertsConfig& config);

// The state in a state topic's payload: ON/OFF (any case), true/false, 1/0;
// with `key`, the value under that key of a JSON object (true/false or
// "ON"/"OFF"). None when the payload says neither.
std::optional<bool> alertStateOf(const QByteArray& payload, const QString& key);

// A camera of the rotation's house named as "A3" or "3": its unit, or why not.
struct CameraChoice {
    int unit = 0;
    QString refusal;
};
CameraChoice cameraOf(const QString& text, const QString& house, int exampleUnit);

// <topic>/rotation/alert: "A3", "3", or {"camera":"A3","seconds":20}.
struct AlertMessage {
    int unit = 0;
    double seconds = 0;  // 0: the configured hold
    QString refusal;     // why it is ignored; "" when it is an alert
};
AlertMessage parseAlertMessage(const QByteArray& payload, const QString& house, int exampleUnit);
