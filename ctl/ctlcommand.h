#pragma once

// rotavuectl: steers the rotation on the session bus and shows what is on.
// Kept apart from main() so the tests can run it against a test service.

#include <QDBusConnection>
#include <QStringList>
#include <QTextStream>

// Exit statuses.
inline constexpr int kCtlDone = 0;
inline constexpr int kCtlRefused = 1;       // the rotation refused; the reason is on standard error
inline constexpr int kCtlBadArguments = 2;  // nothing was asked of the rotation
inline constexpr int kCtlNoRotation = 3;    // no rotation on this session bus

int runCtl(const QStringList& args, QDBusConnection bus, QTextStream& out, QTextStream& err);
