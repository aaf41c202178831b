#pragma once

// The files that hold secrets: the broker's password, a private key. A
// secret may be read only by its owner, and only a regular file is opened:
// a path that names a device (a typo such as /dev/ttyUSB7) is refused before
// anything opens it, since opening a serial port raises its DTR and RTS.

#include <sys/types.h>

#include <QString>

// The secret in `path`, one line: "" and the reason in `error` otherwise.
QString readSecretFile(const QString& path, QString* error);

// Why a secret's file whose mode is `mode` may not be used: "" when none.
QString othersMayRead(mode_t mode);
