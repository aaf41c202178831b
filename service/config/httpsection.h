#pragma once

// rotavued.conf's [http]: where the server of the cameras' pictures listens,
// who may watch them (HTTP Basic, a user and a password file) and the
// certificate and key of HTTPS. Beyond this computer's loopback a password
// is required: anyone on the network could watch the cameras otherwise.

#include <QString>
#include <optional>

#include "conffile.h"
#include "passworddigest.h"

struct HttpConfig {
    // An IPv4 or IPv6 address as inet_ntop writes it (no brackets), and a port.
    QString address = QStringLiteral("127.0.0.1");
    int port = 8090;
    bool loopback = true;
    // With a password file; "" without one, when anyone who reaches the port may watch.
    QString user;
    // The password's digest alone: the password is not kept.
    PasswordDigest password;
    // Both or neither: HTTPS.
    QString tlsCert;
    QString tlsKey;
};

// Reads [http] into `config`: none, or the line at fault and what is
// accepted there. The password is read from its file here.
std::optional<ConfFault> readHttpSection(const ConfSection& section, HttpConfig& config);
