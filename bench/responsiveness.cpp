// Does rotavued answer while its transmitter sends? Runs rotavued-demo
// (rotavued itself, on a port that is no device, spinning each frame in real
// time) on a session bus of its own and times it from the outside, the way a
// user or a script meets it, while a dim by 100 % (an On and eight Dims,
// 5.8 s on the wire) goes out:
//
//  (a) a D-Bus property read (Get State): p50 and max, idle and during the dim;
//  (b) rotavuectl status: the same;
//  (c) rotavuectl pause while the rotation runs and the dim is on the wire;
//  (d) SIGTERM with the dim on the wire and two more requests waiting: the
//      frames that went out after it, what the waiting callers heard, and the
//      time from the end of the last frame to the exit.
//
//   responsiveness [--demo PATH] [--ctl PATH]   (default: this build's)
//
// The paths let the same measurements run against another build.

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "privatebus.h"

namespace {

const QString kDevice = QStringLiteral("/dev/serial/by-id/usb-demo-adapter-if00-port0");

struct Figures {
    std::vector<double> ms;
    void add(double value) { ms.push_back(value); }
    QString text() const {
        if (ms.empty()) return QStringLiteral("no samples");
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return QStringLiteral("p50 %1 ms, max %2 ms (%3 samples)")
            .arg(sorted[sorted.size() / 2], 0, 'f', 1)
            .arg(sorted.back(), 0, 'f', 1)
            .arg(sorted.size());
    }
};

QString g_demo;
QString g_ctl;

double getState(bool quiet = false) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("local.rotavue.Rotation"), QStringLiteral("/local/rotavue/Rotation"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("local.rotavue.Rotation1") << QStringLiteral("State");
    QElapsedTimer timer;
    timer.start();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 30000);
    const double took = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (!quiet) std::printf("  Get failed: %s\n", qPrintable(reply.errorMessage()));
        return -1;
    }
    return took;
}

double runCtl(const QStringList& args, QString* output = nullptr) {
    QProcess ctl;
    QElapsedTimer timer;
    timer.start();
    ctl.start(g_ctl, args);
    ctl.waitForFinished(30000);
    if (output)
        *output = QString::fromUtf8(ctl.readAllStandardOutput() + ctl.readAllStandardError());
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

bool startDemo(QProcess& demo, bool stopped) {
    QStringList args{QStringLiteral("--port"),    kDevice,
                     QStringLiteral("--house"),   QStringLiteral("A"),
                     QStringLiteral("--units"),   QStringLiteral("1-4"),
                     QStringLiteral("--seconds"), QStringLiteral("30")};
    if (stopped) args.prepend(QStringLiteral("--stopped"));
    demo.start(g_demo, args);
    if (!demo.waitForStarted(5000)) return false;
    for (int i = 0; i < 100; ++i) {
        if (getState(true) >= 0) return true;
        QThread::msleep(50);
    }
    return false;
}

// The wall-clock time (ms since midnight) of the last frame the demo printed.
qint64 lastFrameMs(const QString& log) {
    static const QRegularExpression frame(
        QStringLiteral(R"(\[port \d+ (\d\d):(\d\d):(\d\d)\.(\d\d\d)\])"));
    qint64 last = -1;
    for (auto it = frame.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        last = ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 +
                m.captured(3).toLongLong()) *
                   1000 +
               m.captured(4).toLongLong();
    }
    return last;
}

void whileDimming(const char* title, bool rotating) {
    QProcess demo;
    demo.setProcessChannelMode(QProcess::MergedChannels);
    if (!startDemo(demo, !rotating)) {
        std::printf("%s: the demo did not come on the bus\n", title);
        return;
    }
    Figures idleGets, idleStatus;
    for (int i = 0; i < 20; ++i) idleGets.add(getState());
    for (int i = 0; i < 5; ++i) idleStatus.add(runCtl({QStringLiteral("status")}));

    QProcess dim;
    dim.start(g_ctl, {QStringLiteral("send"), QStringLiteral("A"), QStringLiteral("dim"),
                      QStringLiteral("100"), QStringLiteral("--unit"), QStringLiteral("5")});
    QThread::msleep(300);  // the dim's first frame is on the wire
    Figures busyGets, busyStatus;
    double pause = -1;
    QElapsedTimer dimming;
    dimming.start();
    int round = 0;
    while (dim.state() != QProcess::NotRunning && dimming.elapsed() < 20000) {
        busyGets.add(getState());
        if (++round % 4 == 0) busyStatus.add(runCtl({QStringLiteral("status")}));
        if (rotating && round == 6) pause = runCtl({QStringLiteral("pause")});
        dim.waitForFinished(50);
    }
    dim.waitForFinished(30000);
    std::printf("%s:\n", title);
    std::printf("  (a) Get State, idle:       %s\n", qPrintable(idleGets.text()));
    std::printf("      Get State, dim on wire: %s\n", qPrintable(busyGets.text()));
    std::printf("  (b) rotavuectl status, idle:       %s\n", qPrintable(idleStatus.text()));
    std::printf("      rotavuectl status, dim on wire: %s\n", qPrintable(busyStatus.text()));
    if (rotating) std::printf("  (c) rotavuectl pause, dim on wire: %.1f ms\n", pause);
    std::printf("  the dim itself took %.1f s from the call\n",
                static_cast<double>(dimming.elapsed() + 300) / 1000.0);
    demo.terminate();
    demo.waitForFinished(10000);
}

void sigtermWithRequestsWaiting() {
    QProcess demo;
    if (!startDemo(demo, true)) {
        std::printf("(d): the demo did not come on the bus\n");
        return;
    }
    QProcess dim, six, seven;
    dim.start(g_ctl, {QStringLiteral("send"), QStringLiteral("B"), QStringLiteral("dim"),
                      QStringLiteral("100"), QStringLiteral("--unit"), QStringLiteral("5")});
    QThread::msleep(500);
    six.start(g_ctl, {QStringLiteral("send"), QStringLiteral("B"), QStringLiteral("6"),
                      QStringLiteral("on")});
    seven.start(g_ctl, {QStringLiteral("send"), QStringLiteral("B"), QStringLiteral("7"),
                        QStringLiteral("on")});
    QThread::msleep(1000);
    demo.terminate();
    QElapsedTimer waited;
    waited.start();
    demo.waitForFinished(30000);
    const QDateTime exited = QDateTime::currentDateTime();
    for (QProcess* p : {&dim, &six, &seven}) p->waitForFinished(30000);
    const QString log = QString::fromUtf8(demo.readAllStandardError());
    const qint64 last = lastFrameMs(log);
    const qint64 exitMs = exited.time().msecsSinceStartOfDay();
    std::printf("(d) SIGTERM with a dim on the wire and two requests waiting:\n");
    std::printf("  the wire (the demo's frames):\n");
    for (const QString& line : log.split(u'\n')) {
        if (line.contains(QLatin1String("[port")))
            std::printf("    %s\n", qPrintable(line.trimmed()));
    }
    std::printf("  the demo exited with %d, %.1f s after SIGTERM, %lld ms after its last frame\n",
                demo.exitCode(), static_cast<double>(waited.elapsed()) / 1000.0,
                static_cast<long long>(last < 0 ? -1 : exitMs - last));
    int n = 0;
    for (QProcess* p : {&dim, &six, &seven}) {
        std::printf("  caller %d: exit %d %s\n", ++n, p->exitCode(),
                    qPrintable(QString::fromUtf8(p->readAllStandardError()).trimmed()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (onAPrivateBus(argc, argv) != 0) return 1;
    QCoreApplication app(argc, argv);
    g_demo = QStringLiteral(ROTAVUED_DEMO_PATH);
    g_ctl = QStringLiteral(ROTAVUECTL_PATH);
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--demo")) g_demo = args[i + 1];
        if (args[i] == QLatin1String("--ctl")) g_ctl = args[i + 1];
    }
    std::printf("rotavued-demo: %s\nrotavuectl: %s\n", qPrintable(g_demo), qPrintable(g_ctl));
    whileDimming("stopped, the dim opens the port for itself", false);
    whileDimming("rotating (30 s a camera), the dim between its steps", true);
    sigtermWithRequestsWaiting();
    return 0;
}
