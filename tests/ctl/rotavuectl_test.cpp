// rotavuectl as a user runs it, against a test rotation on a private bus.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "busfixture.h"
#include "ctlcommand.h"
#include "framestore.h"
#include "rotavue/version.h"
#include "startedprocess.h"

namespace {

struct CtlRun {
    int status;
    QString out;
    QString err;
};

class Rotavuectl : public BusFixture {
protected:
    // The service answers from this process's event loop while rotavuectl runs;
    // `meanwhile` is asked as it runs until it says it has acted.
    CtlRun run(const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
               const std::function<bool()>& meanwhile = {}) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ROTAVUECTL_PATH), args);
        // One that never started has exit code 0 and says nothing: not a pass.
        EXPECT_TRUE(process.waitForStarted(8000)) << process.errorString().toStdString();
        bool acted = !meanwhile;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (!acted) acted = meanwhile();
                return process.state() == QProcess::NotRunning;
            },
            8000));
        EXPECT_TRUE(acted) << "rotavuectl ended before the test acted";
        return CtlRun{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                      QString::fromUtf8(process.readAllStandardError())};
    }
};

TEST_F(Rotavuectl, EachCommandSteersTheRotation) {
    struct Step {
        QStringList args;
        const char* state;  // afterwards
    };
    const Step steps[] = {
        {{"start"}, "running"},  {{"next"}, "running"}, {{"pause"}, "paused"},
        {{"resume"}, "running"}, {{"stop"}, "stopped"},
    };
    for (const Step& step : steps) {
        const CtlRun r = run(step.args);
        EXPECT_EQ(r.status, kCtlDone)
            << step.args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_EQ(property("State").toString().toStdString(), step.state)
            << step.args.join(' ').toStdString();
    }
    EXPECT_EQ(commands(), (std::vector<std::string>{"Off 4"}))
        << "next switched the last camera off";
}

TEST_F(Rotavuectl, StatusReadsAtAGlance) {
    rotationCall(QStringLiteral("Start"));
    switchOff();
    switchOn();
    const CtlRun r = run({QStringLiteral("status")});
    EXPECT_EQ(r.status, kCtlDone);
    // The steps moved the service's clock on by 5.5 s: the next camera is
    // 10.5 s away, and the Off before it 0.64 s on the wire; rounded up.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^running: A1 on, A2 next in (11|12) s\\n$"))
                    .match(r.out)
                    .hasMatch())
        << r.out.toStdString();

    rotationCall(QStringLiteral("Pause"));
    EXPECT_EQ(run({QStringLiteral("status")}).out, "paused: A1 on\n");

    // The MQTT bridge shows only when there is one.
    service->busObject().setMqtt(QStringLiteral("failed: Connection refused"));
    EXPECT_EQ(run({QStringLiteral("status")}).out,
              "paused: A1 on; mqtt: failed: Connection refused\n");
}

TEST_F(Rotavuectl, StatusAsJsonHasEveryProperty) {
    rotationCall(QStringLiteral("Start"));
    rotationCall(QStringLiteral("SetDwell"), {QVariant::fromValue<short>(3), 12.5});
    rotationCall(QStringLiteral("Skip"), {QVariant::fromValue<short>(2), true});
    const CtlRun r = run({QStringLiteral("status"), QStringLiteral("--json")});
    ASSERT_EQ(r.status, kCtlDone) << r.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(json.value("State").toString(), "running");
    EXPECT_EQ(json.value("HouseCode").toString(), "A");
    EXPECT_EQ(json.value("NextUnit").toInt(), 1);
    EXPECT_EQ(json.value("Port").toInt(), 2);
    EXPECT_EQ(json.value("Device").toString(), kAdapterLink);
    EXPECT_EQ(json.value("Seconds").toDouble(), 5.0);
    EXPECT_GT(json.value("NextSwitch").toDouble(), 0);
    EXPECT_EQ(json.value("Dwell").toObject(), (QJsonObject{{"3", 12.5}}));
    EXPECT_EQ(json.value("Skipped").toArray(), (QJsonArray{2}));
    EXPECT_EQ(json.value("Mqtt").toString(), "off");
    for (const char* name : {"CurrentUnit", "FirstUnit", "LastUnit", "LastError"}) {
        EXPECT_TRUE(json.contains(QLatin1String(name))) << name;
    }
}

TEST_F(Rotavuectl, DwellSkipAndUnskip) {
    EXPECT_EQ(run({"dwell", "3", "20"}).status, kCtlDone);
    EXPECT_EQ(run({"skip", "2"}).status, kCtlDone);
    EXPECT_EQ(rotation().dwell(), (std::map<int, double>{{3, 20.0}}));
    EXPECT_EQ(rotation().skipped(), (std::set<int>{2}));
    EXPECT_EQ(run({"unskip", "2"}).status, kCtlDone);
    EXPECT_EQ(run({"dwell", "3", "0"}).status, kCtlDone);
    EXPECT_TRUE(rotation().dwell().empty());
    EXPECT_TRUE(rotation().skipped().empty());
}

// An alert from the shell: the camera on off, half a second, the alert's
// camera on; status shows it and how long it holds; seconds the rotation
// refuses are a bad argument, status 2.
TEST_F(Rotavuectl, AlertShowsItsCameraAndStatusSaysForHowLong) {
    rotationCall(QStringLiteral("Start"));
    switchOff();
    switchOn();  // A1 on
    EXPECT_EQ(run({"alert", "3", "20"}).status, kCtlDone);
    ASSERT_TRUE(settle());
    switchOn();
    EXPECT_EQ(commands(), (std::vector<std::string>{"Off 4", "On 1", "Off 1", "On 3"}));
    EXPECT_EQ(property("Alert").toInt(), 3);
    // The hold counts on the service's clock, which the steps moved on from now.
    const QString status = run({QStringLiteral("status")}).out;
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^running: A3 on, alert: A3 for \\d+ s, A1 next\\n$"))
            .match(status)
            .hasMatch())
        << status.toStdString();
    const CtlRun refused = run({"alert", "3", "-1"});
    EXPECT_EQ(refused.status, kCtlBadArguments);
    EXPECT_EQ(refused.err.toStdString(),
              "rotavuectl: An alert's seconds are 0 (the configured hold) or from 0.001 to "
              "2147483.647.\n");
}

// Refused now is 1; input the rotation finds wrong is 2, as rotavuectl's own.
TEST_F(Rotavuectl, ARefusalExitsWithItsKindsStatusAndTheReason) {
    rotationCall(QStringLiteral("Start"));
    const struct {
        QStringList args;
        int status;
        const char* reason;
    } cases[] = {
        {{"start"}, kCtlRefused, "The rotation is running already."},
        {{"resume"}, kCtlRefused, "The rotation is not paused."},
        {{"dwell", "7", "10"},
         kCtlBadArguments,
         "Unit 7 is not in the rotation, which runs from 1 to 4."},
        {{"dwell", "3", "0.0001"},
         kCtlBadArguments,
         "The Number of Seconds must be a number from 0.001 to 2147483.647."},
        {{"skip", "5"}, kCtlBadArguments, "Unit 5 is not in the rotation, which runs from 1 to 4."},
        {{"send", "a", "2", "on"},
         kCtlRefused,
         "Unit 2 is one of the rotating cameras: use Show to look at it."},
    };
    for (const auto& c : cases) {
        const CtlRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err.toStdString(), "rotavuectl: " + std::string(c.reason) + "\n");
    }
}

// A refusal of each kind, made where the rotation makes it, reaches
// rotavuectl as its bus error and exits with that kind's status.
TEST_F(Rotavuectl, EachKindOfRefusalExitsWithItsStatus) {
    std::vector<QDBusPendingCall> waiting;
    auto sendFromAnother = [&](const char* house, short unit) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QLatin1String(rotationbus::kService), QLatin1String(rotationbus::kPath),
            QLatin1String(rotationbus::kInterface), QStringLiteral("Send"));
        message << QString::fromLatin1(house) << QVariant::fromValue(unit) << QStringLiteral("off")
                << QVariant::fromValue(short(0));
        waiting.push_back(client.asyncCall(message));
    };
    // The transmitter's thread stays inside a frame, with `behind` sends waiting after it.
    auto holdTheWire = [&](int behind) {
        port.holdNextLineChange();
        sendFromAnother("B", 9);
        // The service takes the call from this thread's event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !transmitter().idle(); }, 5000));
        ASSERT_TRUE(port.waitUntilHeld());
        for (int i = 0; i < behind; ++i) sendFromAnother("A", 5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rotation().waitingRequests() == behind; }, 5000));
    };
    const struct {
        const char* kind;
        std::function<void()> before;
        QStringList args;
        std::function<bool()> meanwhile;
        int status;
        const char* reason;
    } cases[] = {
        {"BadArgument",
         {},
         {"dwell", "3", "0.0001"},
         {},
         kCtlBadArguments,
         "The Number of Seconds must be a number from 0.001 to 2147483.647."},
        {"NotNow", {}, {"pause"}, {}, kCtlRefused, "The rotation is not running."},
        {"NoPort",
         [&] { adapterNumber = 0; },
         {"start"},
         {},
         kCtlNoPort,
         "/dev/serial/by-id/usb-test-adapter: No such file or directory"},
        {"Failed",
         [&] {
             adapterNumber = 2;
             port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
         },
         {"send", "A", "5", "on"},
         {},
         kCtlFailed,
         "/dev/ttyUSB1: Input/output error"},
        {"Busy",
         [&] { holdTheWire(Transmitter::kMaxWaitingRequests); },
         {"send", "A", "6", "off"},
         {},
         kCtlRefused,
         "16 commands are waiting for the transmitter; try again later."},
        {"Stopping",
         [&] { holdTheWire(0); },
         {"send", "A", "6", "off"},
         [&] {
             if (rotation().waitingRequests() != 1) return false;
             service->stop();
             return true;
         },
         kCtlRefused,
         "The rotation was stopped."},
    };
    for (const auto& c : cases) {
        if (c.before) c.before();
        const CtlRun r = run(c.args, QProcessEnvironment::systemEnvironment(), c.meanwhile);
        EXPECT_EQ(r.status, c.status) << c.kind;
        EXPECT_EQ(r.err.toStdString(), "rotavuectl: " + std::string(c.reason) + "\n") << c.kind;
        port.release();
        EXPECT_TRUE(settle());
    }
    for (QDBusPendingCall& call : waiting)
        EXPECT_TRUE(QTest::qWaitFor([&] { return call.isFinished(); }, 5000));
}

TEST_F(Rotavuectl, BadArgumentsExitWithTwoAndAskNothing) {
    const QStringList cases[] = {{},
                                 {"frobnicate"},
                                 {"status", "--xml"},
                                 {"start", "now"},
                                 {"dwell", "3"},
                                 {"dwell", "x", "5"},
                                 {"skip", "17"},
                                 {"alert"},
                                 {"alert", "17"},
                                 {"alert", "3", "x"},
                                 {"unskip"},
                                 {"send"},
                                 {"send", "A", "5"},
                                 {"send", "Q", "5", "on"},
                                 {"send", "A", "17", "on"},
                                 {"send", "A", "5", "toggle"},
                                 {"send", "A", "dim", "0"},
                                 {"send", "A", "bright", "50", "--unit", "0"},
                                 {"send", "A", "5", "on", "--unit", "5"},
                                 {"send", "--port", "1", "A", "5", "on"},
                                 {"show"},
                                 {"show", "17"},
                                 {"show", "1", "2"},
                                 {"watch", "--xml"}};
    for (const QStringList& args : cases) {
        const CtlRun r = run(args);
        EXPECT_EQ(r.status, kCtlBadArguments) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("Try 'rotavuectl --help'")) << r.err.toStdString();
    }
    EXPECT_EQ(property("State").toString(), "stopped");
}

TEST_F(Rotavuectl, WithNoRotationOnTheBusExitsWithThree) {
    TearDown();  // the test rotation leaves the bus
    for (const QStringList& args :
         {QStringList{"status"}, QStringList{"start"}, QStringList{"send", "A", "5", "on"},
          QStringList{"show", "2"}}) {
        const CtlRun r = run(args);
        EXPECT_EQ(r.status, kCtlNoRotation);
        EXPECT_EQ(
            r.err,
            "rotavuectl: no rotation is running on this session bus: start rotavued or rotavue\n");
    }
}

// watch waits for a rotation that is not there yet, and for one that left,
// as busctl monitor waits for a name.
TEST_F(Rotavuectl, WatchWaitsForTheRotationToComeAndComeBack) {
    TearDown();
    service.reset();
    QProcess watch;
    watch.start(QStringLiteral(ROTAVUECTL_PATH), {QStringLiteral("watch")});
    QStringList lines;
    auto linesRead = [&](qsizetype count) {
        return QTest::qWaitFor(
            [&] {
                while (watch.canReadLine())
                    lines << QString::fromUtf8(watch.readLine()).chopped(1).mid(9);
                return lines.size() >= count;
            },
            5000);
    };
    ASSERT_TRUE(linesRead(1)) << watch.readAllStandardError().toStdString();
    makeService(config());
    ASSERT_TRUE(linesRead(3)) << lines.join(u'|').toStdString();
    TearDown();
    service.reset();
    ASSERT_TRUE(linesRead(4)) << lines.join(u'|').toStdString();
    watch.terminate();
    ASSERT_TRUE(watch.waitForFinished(5000));
    EXPECT_EQ(watch.exitCode(), 0);
    EXPECT_EQ(lines, (QStringList{"no rotation on the session bus: waiting for one",
                                  "the rotation is on the session bus", "stopped",
                                  "no rotation on the session bus: waiting for one"}));
}

// The service killed with commands waiting: no rotation is left to answer
// them, which is status 3, not a refusal.
TEST_F(Rotavuectl, CallersOfARotationThatWasKilledHearThereIsNone) {
    TearDown();
    service.reset();
    QProcess demo;
    demo.start(QStringLiteral(ROTAVUED_DEMO_PATH),
               {"--stopped", "--port", "/dev/serial/by-id/usb-demo-adapter-if00-port0", "--house",
                "A", "--units", "1-4", "--seconds", "5"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return run({QStringLiteral("status")}).status == 0; }, 5000));
    std::vector<std::unique_ptr<QProcess>> callers;
    for (const QStringList& args :
         {QStringList{"send", "B", "dim", "100", "--unit", "5"},
          QStringList{"send", "B", "6", "on"}, QStringList{"send", "B", "7", "on"}}) {
        callers.push_back(std::make_unique<QProcess>());
        callers.back()->start(QStringLiteral(ROTAVUECTL_PATH), args);
        QTest::qWait(300);
    }
    ASSERT_TRUE(signalStarted(demo, SIGKILL));
    ASSERT_TRUE(demo.waitForFinished(5000));
    for (auto& caller : callers) {
        ASSERT_TRUE(caller->waitForFinished(10000));
        EXPECT_EQ(caller->exitCode(), kCtlNoRotation);
        EXPECT_EQ(caller->readAllStandardError().toStdString(),
                  "rotavuectl: the rotation left the session bus before it answered\n");
    }
}

// A unix socket where a bus would have one, at a path or an abstract name:
// listening while the object lives, as a bus would, or closed at once (a
// socket file left behind by a bus that died).
class BusSocket {
public:
    BusSocket(const QByteArray& name, bool abstract, bool listen) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(m_fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        EXPECT_LT(static_cast<size_t>(name.size()) + offset, sizeof address.sun_path);
        std::memcpy(address.sun_path + offset, name.constData(), static_cast<size_t>(name.size()));
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length), 0);
        if (listen) {
            EXPECT_EQ(::listen(m_fd, 1), 0);
        } else {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~BusSocket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    BusSocket(const BusSocket&) = delete;
    BusSocket& operator=(const BusSocket&) = delete;

private:
    int m_fd = -1;
};

TEST(SessionBusAddress, TakesTheFirstOfTheThreePlacesWhoseSocketIsThere) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    for (const char* folder : {"xdg", "run", "plain", "empty", "odd ~dir"})
        ASSERT_TRUE(QDir(root).mkdir(QLatin1String(folder)));
    const BusSocket xdgBus(QFile::encodeName(root + "/xdg/bus"), false, true);
    const BusSocket runBus(QFile::encodeName(root + "/run/bus"), false, true);
    const BusSocket oddBus(QFile::encodeName(root + "/odd ~dir/bus"), false, true);
    const BusSocket staleBus(QFile::encodeName(root + "/stale"), false, false);
    const QByteArray abstractName = QFile::encodeName(root + "/abstract");
    const BusSocket abstractBus(abstractName, true, true);
    QFile plain(root + "/plain/bus");  // a file, not a socket
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));

    const struct {
        const char* name;
        QString envAddress;  // "" for unset
        QString xdg;         // "" for unset
        QString run;
        QString expected;
    } cases[] = {
        {"the address given", "unix:path=" + root + "/xdg/bus,guid=1234", root + "/run",
         root + "/run", "unix:path=" + root + "/xdg/bus,guid=1234"},
        {"an abstract socket with a bus behind it", "unix:abstract=" + root + "/abstract",
         root + "/xdg", root + "/run", "unix:abstract=" + root + "/abstract"},
        {"an abstract socket that is gone", "unix:abstract=" + root + "/gone", root + "/xdg",
         root + "/run", "unix:path=" + root + "/xdg/bus"},
        {"a given socket that is gone", "unix:path=" + root + "/gone", root + "/xdg", root + "/run",
         "unix:path=" + root + "/xdg/bus"},
        {"a given socket nobody listens on", "unix:path=" + root + "/stale", root + "/xdg",
         root + "/run", "unix:path=" + root + "/xdg/bus"},
        {"a transport taken on trust", "tcp:host=localhost,port=1", root + "/xdg", root + "/run",
         "tcp:host=localhost,port=1"},
        {"XDG_RUNTIME_DIR", "", root + "/xdg", root + "/run", "unix:path=" + root + "/xdg/bus"},
        {"a file that is no socket", "", root + "/plain", root + "/run",
         "unix:path=" + root + "/run/bus"},
        {"no XDG_RUNTIME_DIR", "", "", root + "/run", "unix:path=" + root + "/run/bus"},
        {"none at all", "", root + "/empty", root + "/empty", ""},
        {"a path to escape", "", root + "/odd ~dir", root + "/run",
         "unix:path=" + root + "/odd%20%7Edir/bus"},
    };
    for (const auto& c : cases) {
        QProcessEnvironment env;
        if (!c.envAddress.isEmpty()) env.insert("DBUS_SESSION_BUS_ADDRESS", c.envAddress);
        if (!c.xdg.isEmpty()) env.insert("XDG_RUNTIME_DIR", c.xdg);
        EXPECT_EQ(sessionBusAddress(env, c.run), c.expected) << c.name;
    }
}

// From cron or a bare ssh login there is no DBUS_SESSION_BUS_ADDRESS: the bus
// is still found where systemd keeps it, and without one the answer says how
// to reach the service (never D-Bus's own "Unable to autolaunch").
TEST_F(Rotavuectl, FindsTheSessionBusWithoutDbusSessionBusAddress) {
    const QString given = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QRegularExpressionMatch path =
        QRegularExpression(QStringLiteral("^unix:path=([^,;]+)")).match(given);
    if (!path.hasMatch()) GTEST_SKIP() << "the test bus is no socket file: " << given.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("runtime") && QDir(dir.path()).mkdir("empty"));
    ASSERT_TRUE(QFile::link(path.captured(1), dir.filePath("runtime/bus")));

    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY"})
        bare.remove(QLatin1String(name));
    const struct {
        const char* name;
        const char* address;
        const char* runtimeDir;
    } found[] = {
        {"XDG_RUNTIME_DIR/bus", nullptr, "runtime"},
        {"past a socket that is gone", "unix:path=/nonexistent/rotavue-test/bus", "runtime"},
        {"past an abstract socket nobody listens on", "unix:abstract=/tmp/rotavue-test-stale-bus",
         "runtime"},
    };
    for (const auto& c : found) {
        QProcessEnvironment env = bare;
        if (c.address) env.insert("DBUS_SESSION_BUS_ADDRESS", QLatin1String(c.address));
        env.insert("XDG_RUNTIME_DIR", dir.filePath(QLatin1String(c.runtimeDir)));
        const CtlRun r = run({QStringLiteral("status")}, env);
        EXPECT_EQ(r.status, kCtlDone) << c.name << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, "stopped\n") << c.name;
    }

    if (QFile::exists(userRuntimeDir() + "/bus"))
        GTEST_SKIP() << "this user has a bus in " << userRuntimeDir().toStdString();
    QProcessEnvironment none = bare;
    none.insert("XDG_RUNTIME_DIR", dir.filePath("empty"));
    const CtlRun r = run({QStringLiteral("start")}, none);
    EXPECT_EQ(r.status, kCtlNoRotation);
    EXPECT_TRUE(
        r.err.startsWith("rotavuectl: no session bus (no DBUS_SESSION_BUS_ADDRESS, "
                         "$XDG_RUNTIME_DIR/bus or " +
                         userRuntimeDir() + "/bus): "))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("loginctl enable-linger")) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_EQ(property("State").toString(), "stopped");
}

// An address that is no address at all, or one where no bus listens,
// means no rotation can be asked: status 3, with the reason.
TEST_F(Rotavuectl, ABusAddressThatLeadsNowhereIsNoRotation) {
    for (const char* address : {"not an address", "tcp:host=127.0.0.1,port=1"}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", QLatin1String(address));
        const CtlRun r = run({QStringLiteral("status")}, env);
        EXPECT_EQ(r.status, kCtlNoRotation) << address << ": " << r.err.toStdString();
        EXPECT_TRUE(
            r.err.startsWith(QStringLiteral("rotavuectl: no session bus at %1: ").arg(address)))
            << r.err.toStdString();
    }
}

// Another program holds the rotation's name but serves no rotation: there is
// no rotation to steer (status 3), not a refusal.
TEST_F(Rotavuectl, ANameWithoutTheRotationBehindItIsNoRotation) {
    TearDown();
    service.reset();
    QDBusConnection squatter =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("squatter"));
    ASSERT_TRUE(squatter.registerService(QLatin1String(rotationbus::kService)));
    for (const char* command : {"status", "start"}) {
        const CtlRun r = run({QLatin1String(command)});
        EXPECT_EQ(r.status, kCtlNoRotation) << command << ": " << r.err.toStdString();
    }
    squatter.unregisterService(QLatin1String(rotationbus::kService));
    QDBusConnection::disconnectFromBus(QStringLiteral("squatter"));
}

// The words as tolvar-send takes them, any case, reach the port as the
// commands they name, stopped or between the rotation's own; show switches
// cameras as a step would and pauses there.
TEST_F(Rotavuectl, SendAndShowReachThePort) {
    struct Step {
        QStringList args;
        std::vector<std::string> sent;
        const char* state;  // afterwards
    };
    const auto play = [&](const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            const std::string name = step.args.join(' ').toStdString();
            const std::size_t before = commands().size();
            const CtlRun r = run(step.args);
            EXPECT_EQ(r.status, kCtlDone) << name << ": " << r.err.toStdString();
            EXPECT_EQ(r.out, "") << name;
            const std::vector<std::string> all = commands();
            EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
                      step.sent)
                << name;
            EXPECT_EQ(property("State").toString().toStdString(), step.state) << name;
        }
    };
    play({
        {{"send", "a", "5", "ON"}, {"On 5"}, "stopped"},
        {{"send", "B", "bright", "100"}, std::vector<std::string>(8, "Bright"), "stopped"},
        {{"send", "C", "DIM", "25", "--unit", "7"}, {"On 7", "Dim", "Dim"}, "stopped"},
    });
    rotationCall(QStringLiteral("Start"));
    switchOff();
    switchOn();
    ASSERT_EQ(property("CurrentUnit").toInt(), 1);
    play({
        {{"send", "A", "9", "on"}, {"On 9"}, "running"},
        {{"send", "A", "2", "off"}, {"Off 2"}, "running"},
        {{"show", "3"}, {"Off 1", "On 3"}, "paused"},
        {{"send", "P", "16", "off"}, {"Off 16"}, "paused"},
    });
    EXPECT_EQ(property("CurrentUnit").toInt(), 3);
}

// A running watch as a script reads it: the state now, then a line as each
// command goes out or the state changes; SIGTERM ends it with status 0.
TEST_F(Rotavuectl, WatchFollowsCommandsAndStatesUntilTerminated) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "lines");
        QProcess watch;
        QStringList args{QStringLiteral("watch")};
        if (json) args << QStringLiteral("--json");
        watch.start(QStringLiteral(ROTAVUECTL_PATH), args);
        QStringList lines;
        auto linesRead = [&](qsizetype count) {
            return QTest::qWaitFor(
                [&] {
                    while (watch.canReadLine())
                        lines << QString::fromUtf8(watch.readLine()).chopped(1);
                    return lines.size() >= count;
                },
                5000);
        };
        ASSERT_TRUE(linesRead(1)) << watch.readAllStandardError().toStdString();

        rotationCall(QStringLiteral("Start"));
        rotationCall(QStringLiteral("Send"), {QStringLiteral("b"), QVariant::fromValue<short>(5),
                                              QStringLiteral("on"), QVariant::fromValue<short>(0)});
        rotationCall(QStringLiteral("Send"),
                     {QStringLiteral("B"), QVariant::fromValue<short>(0), QStringLiteral("Dim"),
                      QVariant::fromValue<short>(25)});
        rotationCall(QStringLiteral("Stop"));
        ASSERT_TRUE(linesRead(5)) << lines.join('\n').toStdString();
        watch.terminate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.state() == QProcess::NotRunning; }, 5000));
        EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(watch.exitCode(), 0);
        linesRead(0);

        QStringList expected;
        if (json) {
            for (QString& line : lines) {
                QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
                EXPECT_TRUE(QDateTime::fromString(object.take("time").toString(), Qt::ISODateWithMs)
                                .isValid())
                    << line.toStdString();
                line = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
            }
            expected = QStringList{
                R"({"event":"state","lastError":"","state":"stopped"})",
                R"({"event":"state","lastError":"","state":"running"})",
                R"({"command":"on","event":"command","house":"B","origin":"request","percent":0,"unit":5})",
                R"({"command":"dim","event":"command","house":"B","origin":"request","percent":25,"unit":0})",
                R"({"event":"state","lastError":"","state":"stopped"})"};
        } else {
            const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
            for (QString& line : lines) {
                EXPECT_TRUE(time.match(line).hasMatch()) << line.toStdString();
                line.remove(time);
            }
            expected = QStringList{"stopped", "running", "B5 on (request)", "B dim 25% (request)",
                                   "stopped"};
        }
        EXPECT_EQ(lines, expected);
    }
}

// The time of watch --json is local time with its offset, whatever the zone.
TEST_F(Rotavuectl, WatchJsonTimesCarryTheirOffset) {
    for (const auto& [zone, offset] : {std::pair{"IST-5:30", "+05:30"},
                                       std::pair{"NST+3:30", "-03:30"}, std::pair{"UTC0", "Z"}}) {
        QProcess watch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QLatin1String(zone));
        watch.setProcessEnvironment(env);
        watch.start(QStringLiteral(ROTAVUECTL_PATH),
                    {QStringLiteral("watch"), QStringLiteral("--json")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.canReadLine(); }, 5000)) << zone;
        const QJsonObject first = QJsonDocument::fromJson(watch.readLine()).object();
        watch.terminate();
        watch.waitForFinished(5000);
        const QString time = first.value(QStringLiteral("time")).toString();
        EXPECT_TRUE(time.endsWith(QLatin1String(offset))) << zone << ": " << time.toStdString();
        EXPECT_TRUE(QDateTime::fromString(time, Qt::ISODateWithMs).isValid()) << time.toStdString();
    }
}

TEST_F(Rotavuectl, HelpAndVersion) {
    const CtlRun help = run({"--help"});
    EXPECT_EQ(help.status, kCtlDone);
    EXPECT_TRUE(help.out.startsWith("Usage:"));
    const CtlRun version = run({"--version"});
    EXPECT_EQ(version.out, QStringLiteral("rotavuectl %1\n").arg(QLatin1String(ROTAVUE_VERSION)));
}

// The picture comes out on standard output whole, for a file; a camera with
// none yet says so and exits as a refusal does.
TEST_F(Rotavuectl, SnapshotWritesTheCamerasPicture) {
    FrameStore store;
    store.setCameras({{'A', 1}, {'A', 2}});
    service->busObject().setVideo(QStringLiteral("capturing"), &store);
    JpegFrame frame;
    frame.bytes = std::make_shared<const std::string>("a picture of camera two");
    store.putCamera({'A', 2}, frame);
    const CtlRun two = run({QStringLiteral("snapshot"), QStringLiteral("2")});
    EXPECT_EQ(two.status, kCtlDone) << two.err.toStdString();
    EXPECT_EQ(two.out, "a picture of camera two");
    const CtlRun one = run({QStringLiteral("snapshot"), QStringLiteral("1")});
    EXPECT_EQ(one.status, kCtlRefused);
    EXPECT_EQ(one.out, "");
    EXPECT_EQ(one.err,
              "rotavuectl: A1 has no picture yet: it has not been on long enough since the video "
              "started.\n");
    EXPECT_EQ(run({QStringLiteral("status")}).out, "stopped; video: capturing\n");
}

}  // namespace
