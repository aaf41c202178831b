// rotavued and rotavued-demo run one main: the same answers to the same
// arguments, and SIGTERM stops either through its event loop. Neither opens a
// port here: bad arguments end before that, and --stopped waits for Start.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

#include "busnames.h"
#include "startedprocess.h"

namespace {

struct Program {
    const char* name;
    const char* path;
};
// The order counts: the argument test takes entry 0 as the service and entry 1 as the demo that
// must match it.
const Program kPrograms[] = {{"rotavued", ROTAVUED_PATH}, {"rotavued-demo", ROTAVUED_DEMO_PATH}};

struct ProgramRun {
    int status;
    QString err;
};

// A program still running after 8 seconds only records a failure here, so the caller goes on to
// its own checks; QProcess kills a process that is left when it is destroyed.
ProgramRun runToEnd(const Program& program, const QStringList& args) {
    QProcess process;
    process.start(QLatin1String(program.path), args);
    EXPECT_TRUE(process.waitForFinished(8000)) << program.name;
    return ProgramRun{process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

TEST(ServiceMain, BothProgramsAnswerBadArgumentsAlike) {
    const QStringList cases[] = {
        {"--bogus"},
        {"--house", "Q", "--units", "1-4", "--seconds", "5", "--port", "/nonexistent/rotavue"},
        {"--units", "5-2", "--house", "A", "--seconds", "5", "--port", "/nonexistent/rotavue"},
    };
    for (const QStringList& args : cases) {
        const ProgramRun service = runToEnd(kPrograms[0], args);
        const ProgramRun demo = runToEnd(kPrograms[1], args);
        EXPECT_EQ(service.status, 2) << args.join(' ').toStdString();
        EXPECT_EQ(demo.status, service.status) << args.join(' ').toStdString();
        EXPECT_TRUE(service.err.startsWith("rotavued: ")) << service.err.toStdString();
        EXPECT_TRUE(service.err.endsWith("\nTry 'rotavued --help'.\n"))
            << service.err.toStdString();
        // The demo may differ from the service in its name alone. Each "rotavued" is swapped, so
        // "rotavued: x" and "Try 'rotavued --help'." become "rotavued-demo: x" and "Try
        // 'rotavued-demo --help'.", and the rest must match to the letter.
        QString expected = service.err;
        expected.replace(QStringLiteral("rotavued"), QStringLiteral("rotavued-demo"));
        EXPECT_EQ(demo.err.toStdString(), expected.toStdString()) << args.join(' ').toStdString();
    }
}

TEST(ServiceMain, SigtermStopsEitherProgramThroughItsLoop) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_NE(bus, nullptr) << "these tests need a session bus: run them under dbus-run-session";
    const QString name = QLatin1String(rotationbus::kService);
    for (const Program& program : kPrograms) {
        QProcess process;
        process.start(QLatin1String(program.path),
                      {"--stopped", "--port", "/nonexistent/rotavue-test-port", "--house", "A",
                       "--units", "1-2", "--seconds", "1"});
        ASSERT_TRUE(process.waitForStarted(5000)) << program.name;
        // The signal waits for the bus name: sent sooner, it could meet SIGTERM's default action,
        // which kills the process and shows as CrashExit instead of NormalExit.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bus->isServiceRegistered(name).value(); }, 8000))
            << program.name << ": " << process.readAllStandardError().toStdString();
        EXPECT_TRUE(signalStarted(process, SIGTERM));
        ASSERT_TRUE(process.waitForFinished(8000)) << program.name;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.name;
        EXPECT_EQ(process.exitCode(), 0) << program.name;
        // Both programs take the same bus name. Without this wait the next round could find the
        // name of the program just stopped and signal the new one too early.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !bus->isServiceRegistered(name).value(); }, 5000));
    }
}

}  // namespace
