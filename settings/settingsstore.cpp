#include "settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace {

QString settingsFileIn(const QString& folder) {
    return folder + QStringLiteral("/rotavue/stngs.dat");
}

[[noreturn]] void fail(int number, const QString& description, const QString& path) {
    throw SettingsError(number, (description + QStringLiteral(": ") + path).toStdString());
}

// The user's file: the one given, or the one in the user's configuration
// folder. The XDG rules ignore a relative XDG_CONFIG_HOME; Qt 6.4 takes one
// against the working folder, and an unset HOME as "/", so the settings would
// land wherever the program was started or in a folder every user shares.
std::optional<QString> userFile(const QString& given) {
    if (!given.isEmpty()) return given;
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (xdg.startsWith(u'/')) return settingsFileIn(QDir::cleanPath(xdg));
    const QString home = qEnvironmentVariable("HOME");
    if (home.startsWith(u'/'))
        return settingsFileIn(QDir::cleanPath(home + QStringLiteral("/.config")));
    return std::nullopt;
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

SettingsRecord SettingsStore::load() const {
    const auto user = userFile(m_file);
    QStringList candidates;
    if (user) candidates.append(*user);
    if (m_file.isEmpty()) {
        for (const QString& folder : systemFolders()) candidates.append(settingsFileIn(folder));
    }
    const auto found = std::ranges::find_if(
        candidates, [](const QString& candidate) { return QFileInfo(candidate).isFile(); });
    if (found == candidates.end()) {
        fail(ENOENT, QString::fromStdString(std::generic_category().message(ENOENT)),
             user.value_or(QStringLiteral("rotavue/stngs.dat")));
    }

    QFile file(*found);
    if (!file.open(QIODevice::ReadOnly))
        fail(SettingsError::kFileFailed, file.errorString(), *found);
    // Enough for the longest acceptable line and its line end; a longer file is
    // refused by the parser without reading the rest.
    const QByteArray content = file.read(static_cast<qint64>(kMaxSettingsLine) + 2);
    if (file.error() != QFileDevice::NoError)
        fail(SettingsError::kFileFailed, file.errorString(), *found);
    return parseSettings(
        std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
}

void SettingsStore::save(const SettingsValues& values) const {
    const auto path = userFile(m_file);
    if (!path) {
        throw SettingsError(SettingsError::kNoUserFolder,
                            "Neither XDG_CONFIG_HOME nor HOME names a folder for the settings");
    }
    const QString folder = QFileInfo(*path).absolutePath();
    if (!QDir().mkpath(folder))
        fail(SettingsError::kFileFailed, QStringLiteral("Cannot create the folder"), folder);

    const std::string line = formatSettings(values);
    QSaveFile file(*path);
    const auto size = static_cast<qint64>(line.size());
    // Flushed before the commit: Qt 6.4's commit() ignores a write that fails
    // while it flushes, and replaces the file with an empty one.
    if (!file.open(QIODevice::WriteOnly) || file.write(line.data(), size) != size ||
        !file.flush() || !file.commit()) {
        fail(SettingsError::kFileFailed, file.errorString(), *path);
    }
}
