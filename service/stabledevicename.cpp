#include "stabledevicename.h"

#include <sys/stat.h>

#include <QDir>

namespace {

bool sameDevice(const QString& path, dev_t device) {
    struct stat node {};
    return ::stat(QFile::encodeName(path).constData(), &node) == 0 && S_ISCHR(node.st_mode) &&
           node.st_rdev == device;
}

}  // namespace

QString stableDeviceName(const QString& device, const QString& devRoot) {
    struct stat node {};
    if (::stat(QFile::encodeName(device).constData(), &node) != 0 || !S_ISCHR(node.st_mode))
        return device;
    for (const char* folder : {"serial/by-id", "serial/by-path"}) {
        const QDir links(devRoot + QLatin1Char('/') + QLatin1String(folder));
        // Sorted, so that an adapter with several links is always known by the same one.
        for (const QString& name :
             links.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString link = links.filePath(name);
            if (sameDevice(link, node.st_rdev)) return link;
        }
    }
    return device;
}
