#pragma once

// What raises an alert over MQTT: the payloads of the recorders' and
// sensors' own topics (rotavued.conf's [alerts] names them), and the messages of
// <topic>/rotation/alert. Every text is checked here; the bridge only acts.

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "alertssection.h"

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
