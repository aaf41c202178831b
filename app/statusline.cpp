#include "statusline.h"

#include <QDateTime>

QString StatusLine::text(const RotationSnapshot& now) {
    if (now.state == RotationState::Stopped) {
        return tr("Click Begin to start rotating your cameras.");
    }
    QString text;
    if (now.camera)
        text = tr("Camera %1%2 is on.").arg(QLatin1Char(now.camera.house)).arg(now.camera.unit);
    if (now.alertUnit != 0) {
        return (text + QLatin1Char(' ') +
                tr("alert: %1%2").arg(QLatin1Char(now.house)).arg(now.alertUnit))
            .trimmed();
    }
    if (now.state == RotationState::Paused) {
        return (text + QLatin1Char(' ') + tr("The rotation is paused.")).trimmed();
    }
    // Begin went on with a port that would not open: no camera follows.
    if (!now.portOpen) {
        return (text + QLatin1Char(' ') + tr("Nothing is sent: the port is not open.")).trimmed();
    }
    if (now.switchOnMs != 0 && now.nextUnit != 0) {
        const QString at =
            QDateTime::fromMSecsSinceEpoch(now.switchOnMs).toString(QStringLiteral("HH:mm:ss"));
        text += QLatin1Char(' ') +
                tr("%1%2 follows at %3.").arg(QLatin1Char(now.house)).arg(now.nextUnit).arg(at);
    }
    return text.trimmed();
}
