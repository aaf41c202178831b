#pragma once

// rotavuectl: steers the rotation on the session bus and shows what is on.
// Kept apart from main() so the tests can run it against a test service.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include "exitstatus.h"

// The session bus as `busctl --user` finds it: DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus, else the bus in `userRuntimeDir` (/run/user/UID),
// each only where its socket is there. "" when there is none: never a bus of
// its own (D-Bus's autolaunch, which needs an X display).
// /run/user/UID of this process's user, where systemd keeps its runtime files.
QString userRuntimeDir();

QString sessionBusAddress(const QProcessEnvironment& env, const QString& userRuntimeDir);

// `busAddress` is where the session bus is; "" for none.
int runCtl(const QStringList& args, const QString& busAddress, QTextStream& out, QTextStream& err);
