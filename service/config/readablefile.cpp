#include "readablefile.h"

#include <QFile>
#include <QFileInfo>

QString readableFileProblem(const QString& path) {
    if (!path.startsWith(u'/')) return QStringLiteral("give an absolute path");
    // Looked at before opening: an open would wait on a FIFO, and QFile has
    // no reason to give for a file it never tried to open.
    const QFileInfo info(path);
    if (!info.exists()) return QStringLiteral("cannot read it: no such file");
    if (!info.isFile()) return QStringLiteral("cannot read it: not a regular file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read it: %1").arg(file.errorString());
    return {};
}
