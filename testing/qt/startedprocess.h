#pragma once

// Signals a program a test started, by its own pid. A QProcess that never
// started has pid 0, and kill(0, ...) would reach the test's whole process
// group (ctest, the shell that ran it): refused here instead.

#include <signal.h>

#include <QProcess>

inline bool signalStarted(const QProcess& process, int signal) {
    const qint64 pid = process.processId();
    return pid > 0 && ::kill(static_cast<pid_t>(pid), signal) == 0;
}
