// Runs the application's tests inside a QApplication. The platform is chosen
// here rather than in CTest's environment because test discovery runs this
// binary at build time, outside that environment.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Whatever a test forgets to point elsewhere must not read or replace the
    // settings of whoever runs the tests, nor meet the defaults installed in /etc/xdg.
    QTemporaryDir config;
    if (!config.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.filePath(QStringLiteral("user"))));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(config.filePath(QStringLiteral("system"))));
    // A lookup that falls back on HOME must not find the real one either.
    qputenv("HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
