#pragma once

#include <QString>

// The name an adapter can be found by again after it was unplugged: its
// /dev/serial/by-id/ link (which names the adapter itself), else its
// /dev/serial/by-path/ link (the socket it sits in), else `device` as given,
// which for a built-in UART is stable already. Links are matched to the
// device by device number, never by path. `devRoot` is /dev but in tests.
QString stableDeviceName(const QString& device, const QString& devRoot = QStringLiteral("/dev"));
