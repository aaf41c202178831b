#pragma once

// rotavuectl: steers the rotation on the session bus and shows what is on.
// Kept apart from main() so the tests can run it against a test service.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include "exitstatus.h"
#include "sessionbus.h"

// `busAddress` is where the session bus is; "" for none.
int runCtl(const QStringList& args, const QString& busAddress, QTextStream& out, QTextStream& err);
