// Runs a test program inside a Qt application: a QCoreApplication for what
// links only Qt Core, as the service does, or a QApplication for the window
// (ROTAVUE_TEST_WIDGETS). Tests that need a bus expect a private one
// (dbus-run-session); none meets the settings of whoever runs them.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#ifdef ROTAVUE_TEST_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif

int main(int argc, char** argv) {
#ifdef ROTAVUE_TEST_WIDGETS
    // The platform is chosen here rather than in CTest's environment because
    // test discovery runs this binary at build time, outside that environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // Whatever a test forgets to point elsewhere must not read or replace the
    // settings of whoever runs the tests, nor meet the defaults installed in /etc/xdg.
    QTemporaryDir config;
    if (!config.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.filePath(QStringLiteral("user"))));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(config.filePath(QStringLiteral("system"))));
    // A lookup that falls back on HOME must not find the real one either.
    qputenv("HOME", QFile::encodeName(config.path()));
#ifdef ROTAVUE_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    // Qt's own event loop, as rotavued runs it, not GLib's.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
