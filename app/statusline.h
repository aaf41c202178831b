#pragma once

#include <QCoreApplication>
#include <QString>

#include "rotationsnapshot.h"

// The line under the controls: what is on and what comes next while a
// rotation runs, the designed text otherwise.
class StatusLine {
    Q_DECLARE_TR_FUNCTIONS(StatusLine)

public:
    static QString text(const RotationSnapshot& now);
};
