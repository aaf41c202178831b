#pragma once

// Where stngs.dat lives, after the XDG base directories: the user's own in
// $XDG_CONFIG_HOME/rotavue/ (by default ~/.config/rotavue/), the defaults the
// system ships in each folder of $XDG_CONFIG_DIRS (by default /etc/xdg/rotavue/).
// Qt Core only, so a program without a display can share it.

#include <QString>

#include "settingsfile.h"

class SettingsStore {
public:
    // The XDG lookup: read from the user's file or, while the user has none,
    // from the first system folder that has one; always written to the user's.
    SettingsStore() = default;
    // One file for reading and writing, wherever the environment points.
    explicit SettingsStore(QString file) : m_file(std::move(file)) {}

    // Throws SettingsError: ENOENT (2) when there is no file anywhere.
    SettingsRecord load() const;
    // Creates the user's folder if needed and replaces the file in one step,
    // so a failure leaves the old file as it was. Throws SettingsError.
    void save(const SettingsValues& values) const;

private:
    QString m_file;
};
