#include "settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "configfolders.h"

namespace {

const QString kSettingsFile = QStringLiteral("stngs.dat");

[[noreturn]] void fail(int number, const QString& description, const QString& path) {
    throw SettingsError(number, (description + QStringLiteral(": ") + path).toStdString());
}

// The user's file: the one given, or the one in the user's configuration folder.
std::optional<QString> userFile(const QString& given) {
    if (!given.isEmpty()) return given;
    return userConfigFile(kSettingsFile);
}

}  // namespace

SettingsRecord SettingsStore::load() const {
    const auto user = userFile(m_file);
    const QStringList candidates =
        m_file.isEmpty() ? configFileCandidates(kSettingsFile) : QStringList{m_file};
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
