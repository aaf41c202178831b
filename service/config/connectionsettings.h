#pragma once

// How to reach and log in to an MQTT broker: the [mqtt] keys of rotavued.conf
// that the connection itself uses.

#include <QString>

struct MqttConnectionSettings {
    QString host = QStringLiteral("localhost");
    int port = 1883;
    bool tls = false;
    QString caFile;  // "" for the system's CAs
    QString certFile;
    QString keyFile;
    QString username;
    QString password;  // never logged, shown or published
    QString clientId;
};
