#pragma once

// rotavued.conf: where the MQTT broker is, how to log in, and the lamps and
// appliances the house's automation may switch. Read once at the start;
// every value is checked here, so that a mistake ends the service with the
// line to correct instead of surfacing months later.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "alertinput.h"
#include "connectionsettings.h"

// A lamp module (dimmable, a "light") or an appliance module (a "switch").
struct BridgeUnit {
    QString house;  // "A" to "P"
    int unit = 0;   // 1 to 16
    bool dimmable = false;
    QString name;  // as Home Assistant shows it
    QString code() const { return house + QString::number(unit); }
};

// "A5" for "A5" or "a5": one house letter A to P and a unit 1 to 16; "" for
// anything else.
QString unitCodeOf(const QString& text);

// The broker's connection, and what the bridge offers on it.
struct BridgeConfig : MqttConnectionSettings {
    QString topic;
    bool discovery = true;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    std::vector<BridgeUnit> units;
    AlertsConfig alerts;
    // The file read and the password's source, for messages; never the password.
    QString file;
};

// What a configuration file amounts to: no bridge (no [mqtt] section, or no
// file), a bridge, or why the file cannot be used.
struct BridgeConfigResult {
    std::optional<BridgeConfig> config;
    QString error;  // "file:line: key: what is wrong; what is accepted"
    // [alerts]: the hold and the minimum serve alerts from the bus as well,
    // with or without a bridge.
    AlertsConfig alerts;
};

// The defaults that name this computer: client_id "rotavued-<host>" and
// topic "rotavue/<host>".
struct BridgeDefaults {
    QString hostname;
    // systemd's $CREDENTIALS_DIRECTORY; "" when there is none.
    QString credentialsDirectory;
};

// The topics the bridge subscribes to for itself (its commands, Home
// Assistant's return, its own discovery configs), alert topics apart.
QStringList bridgeSubscriptions(const BridgeConfig& config);

// Parses the text of `file`. Files named in it (the password's, the
// certificates) are checked and the password read.
BridgeConfigResult parseBridgeConfig(const QString& text, const QString& file,
                                     const BridgeDefaults& defaults);

// The first rotavued.conf of the XDG lookup ($XDG_CONFIG_HOME/rotavue/, then
// each of $XDG_CONFIG_DIRS), parsed; no bridge when there is none.
BridgeConfigResult loadBridgeConfig();
