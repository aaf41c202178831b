#pragma once

// rotavuectl's exit statuses, and the one table of which the rotation's bus
// errors (dbus/busnames.h) exit with: rotavuectl(1) describes both.

#include <QString>

inline constexpr int kCtlDone = 0;
// The rotation refused now (the reason is on standard error): its state, the
// never-two-cameras rule, too many waiting, a stop; and any error this
// rotavuectl does not know, from an older or another service.
inline constexpr int kCtlRefused = 1;
// Nothing was asked of the rotation, or the rotation found the input wrong.
inline constexpr int kCtlBadArguments = 2;
inline constexpr int kCtlNoRotation = 3;  // no rotation on this session bus, or no session bus
inline constexpr int kCtlNoPort =
    4;  // the serial port is not there, will not open, or is waited for
inline constexpr int kCtlFailed = 5;  // the port failed while the command went out

// The status a bus error the rotation replied with exits with.
int exitStatusOf(const QString& errorName);
