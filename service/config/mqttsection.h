#pragma once

// rotavued.conf's [mqtt]: where the broker is, how to log in, and the topics
// the bridge takes for its own. Every value is checked here, files it names
// included, so that a mistake ends the service with the line to correct.

#include <QString>
#include <QStringList>
#include <optional>

#include "conffile.h"
#include "connectionsettings.h"

// The defaults that name this computer: client_id "rotavued-<host>" and
// topic "rotavue/<host>".
struct BridgeDefaults {
    QString hostname;
    // systemd's $CREDENTIALS_DIRECTORY; "" when there is none.
    QString credentialsDirectory;
};

struct MqttSection : MqttConnectionSettings {
    QString topic;
    bool discovery = true;
    QString discoveryPrefix = QStringLiteral("homeassistant");
};

// Reads [mqtt] into `into`: none, or the fault. The password is read from
// its file (or systemd's credential) here.
std::optional<ConfFault> readMqttSection(const ConfSection& section, const BridgeDefaults& defaults,
                                         MqttSection& into);

// The node id of the transmitter: the client id in the characters discovery
// topics allow.
QString discoveryNode(const MqttSection& mqtt);

// The topics the bridge subscribes to for itself (its commands, Home
// Assistant's return, its own discovery configs), alert topics apart.
QStringList bridgeSubscriptions(const MqttSection& mqtt);
