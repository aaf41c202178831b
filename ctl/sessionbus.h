#pragma once

// Where rotavuectl finds the session bus.

#include <QProcessEnvironment>
#include <QString>

// /run/user/UID of this process's user, where systemd keeps its runtime files.
QString userRuntimeDir();

// The session bus as `busctl --user` finds it: DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus, else the bus in `userRuntimeDir` (/run/user/UID),
// each only where its socket is there. "" when there is none: never a bus of
// its own (D-Bus's autolaunch, which needs an X display).
QString sessionBusAddress(const QProcessEnvironment& env, const QString& userRuntimeDir);
