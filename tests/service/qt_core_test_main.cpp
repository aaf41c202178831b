// Runs the service's tests inside a QCoreApplication: what the service links
// is all they get, no GUI. Tests that need a bus expect a private one
// (dbus-run-session); none meets the settings of whoever runs them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    QTemporaryDir config;
    if (!config.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.filePath(QStringLiteral("user"))));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(config.filePath(QStringLiteral("system"))));
    // A lookup that falls back on HOME must not find the real one either.
    qputenv("HOME", QFile::encodeName(config.path()));
    // Qt's own event loop, as rotavued runs it, not GLib's.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
