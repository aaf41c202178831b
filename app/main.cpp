#include <QApplication>
#include <QDBusConnection>
#include <memory>

#include "mainwindow.h"
#include "rotavue/version.h"
#include "splashwindow.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rotavue"));
    QApplication::setApplicationVersion(QStringLiteral(ROTAVUE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("rotavue"));

    SplashWindow splash;
    std::unique_ptr<MainWindow> form;
    QObject::connect(&splash, &SplashWindow::timeUp, &splash, [&] {
        MainWindowServices services;
        // rotavuectl and scripts steer the window's rotation too, when the
        // session bus is there and no other rotation holds the name.
        services.bus = QDBusConnection::sessionBus();
        form = std::make_unique<MainWindow>(std::move(services));
        form->show();
        splash.close();
    });
    splash.show();
    const int status = QApplication::exec();
    form.reset();  // closes the port if it is still open
    return status;
}
