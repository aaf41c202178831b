#include <QApplication>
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
        form = std::make_unique<MainWindow>();
        form->show();
        splash.close();
    });
    splash.show();
    const int status = QApplication::exec();
    form.reset();  // closes the port if it is still open
    return status;
}
