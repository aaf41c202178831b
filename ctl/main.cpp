#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

#include "ctlcommand.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString bus =
        sessionBusAddress(QProcessEnvironment::systemEnvironment(), userRuntimeDir());
    const int status = runCtl(QCoreApplication::arguments().mid(1), bus, out, err);
    out.flush();
    err.flush();
    std::fflush(nullptr);
    // Qt D-Bus's own thread may still be handing an error reply to this one
    // while the static destructors run, and then complains on standard error
    // about types that are gone. Nothing here needs tearing down: leave now.
    std::_Exit(status);
}
