#include "configfolders.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString fileIn(const QString& folder, const QString& name) {
    return folder + QStringLiteral("/rotavue/") + name;
}

// XDG_CONFIG_DIRS, or /etc/xdg, in order. Qt lists its own idea of the user's
// folder before them, and keeps relative entries, which the XDG rules ignore.
QStringList systemFolders() {
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    if (!folders.isEmpty()) folders.removeFirst();
    folders.removeIf([](const QString& folder) { return !folder.startsWith(u'/'); });
    return folders;
}

}  // namespace

// The XDG rules ignore a relative XDG_CONFIG_HOME; Qt 6.4 takes one against
// the working folder, and an unset HOME as "/", so a file would land wherever
// the program was started or in a folder every user shares.
std::optional<QString> userConfigFile(const QString& name) {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (xdg.startsWith(u'/')) return fileIn(QDir::cleanPath(xdg), name);
    const QString home = qEnvironmentVariable("HOME");
    if (home.startsWith(u'/'))
        return fileIn(QDir::cleanPath(home + QStringLiteral("/.config")), name);
    return std::nullopt;
}

QStringList configFileCandidates(const QString& name) {
    QStringList candidates;
    if (const auto user = userConfigFile(name)) candidates.append(*user);
    for (const QString& folder : systemFolders()) candidates.append(fileIn(folder, name));
    return candidates;
}
