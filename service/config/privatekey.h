#pragma once

// A TLS client's private key, read once at the start as the library will
// read it at every connection: a key protected by a passphrase would fail
// at every attempt ("PEM lib"), for ever, since rotavued has nobody to ask
// for the passphrase.

#include <QString>

// "" when `path` holds a private key that needs no passphrase, else why not
// and what to do ("it is protected by a passphrase ...").
QString privateKeyProblem(const QString& path);

// "" when `path`, a readable file, may serve as a private key: a secret as a
// password is (only its owner may read it), and one privateKeyProblem takes.
QString privateKeyFileProblem(const QString& path);
