#pragma once

// The XDG base directories for configuration: the user's own folder
// ($XDG_CONFIG_HOME, by default ~/.config), then the folders the system ships
// defaults in ($XDG_CONFIG_DIRS, by default /etc/xdg). Every file of ours
// lives in a rotavue/ folder inside one of them.

#include <QString>
#include <QStringList>
#include <optional>

// <user's folder>/rotavue/<name>, or nothing when neither XDG_CONFIG_HOME nor
// HOME names an absolute folder.
std::optional<QString> userConfigFile(const QString& name);

// The places <name> is looked for, the user's first, then each system folder.
QStringList configFileCandidates(const QString& name);
