// Renders the splash and the main window to PNG files, so the layout can be
// looked at without a display:
//
//   QT_QPA_PLATFORM=offscreen rotavue-screenshots [folder]

#include <QApplication>
#include <QDir>
#include <QTextStream>

#include "mainwindow.h"
#include "splashwindow.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
    if (!folder.mkpath(QStringLiteral("."))) return 1;

    SplashWindow splash;
    splash.show();
    splash.timer().stop();
    // The window as on a first run: design values, and no message box in the way.
    struct Silent : Messages {
        void show(QWidget*, const QString&, Icon) override {}
    };
    MainWindowServices services;
    services.messages = std::make_unique<Silent>();
    services.settingsPath = std::filesystem::path(
        folder.absoluteFilePath(QStringLiteral("no-settings/stngs.dat")).toStdString());
    MainWindow form(std::move(services));
    form.show();
    QApplication::processEvents();

    QTextStream out(stdout);
    for (const auto& [widget, name] :
         {std::pair<QWidget*, QString>{&splash, QStringLiteral("splash.png")},
          std::pair<QWidget*, QString>{&form, QStringLiteral("main.png")}}) {
        const QString path = folder.filePath(name);
        if (!widget->grab().save(path)) return 1;
        out << path << '\n';
    }
    return 0;
}
